// What generated ids are made of: random digits, and a name cut down to [a-z0-9_].
export function randomDigits(count: number, radix: number, random: () => number = Math.random): string {
  let out = "";
  for (let i = 0; i < count; i++) out += Math.floor(random() * radix).toString(radix);
  return out;
}

export const slug = (name: string) => name.toLowerCase().replace(/[^a-z0-9]+/g, "_").replace(/^_+|_+$/g, "");
