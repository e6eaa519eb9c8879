// The in-page model seam for the "local_embedded" provider. No in-page runtime, weights or model
// code ship with this build and nothing is downloaded: loading reports that, and the Ask
// procedure shows it as a WebGPU error.

export const LOCAL_MODEL_ID = "Llama-3.1-8B-Instruct-q4f16_1-MLC";

export interface LocalModel {
  complete(messages: { role: string; content: string }[], options: { max_tokens: number; top_p: number; temperature: number }): Promise<string>;
}

export type LocalModelLoader = (model: string, onProgress: (text: string) => void) => Promise<LocalModel>;

export const loadLocalModel: LocalModelLoader = async () => {
  throw new Error("no in-page model runtime ships with this build; choose another provider in Settings");
};
