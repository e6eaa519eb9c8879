// The one Node function the build configuration uses (the page itself has no Node types).
declare module "node:zlib" {
  export function brotliCompressSync(data: string | Uint8Array): Uint8Array;
}
