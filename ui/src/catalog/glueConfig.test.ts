import { describe, expect, it } from "vitest";
import { glueConfigOf } from "./glueConfig";

const row = (config_json: string) => ({ run_target_id: "rt", kind: "aws_glue", name: "Glue prod", config_json });

describe("glueConfigOf", () => {
  it.each([
    [
      "takes the Glue keys and drops job settings and empties",
      '{"configured":true,"region":" eu-west-1 ","job_name":"j","access_key_id":"AK","secret_access_key":"SK","session_token":"","catalog_id":"123"}',
      { ok: true, cfg: { region: "eu-west-1", access_key_id: "AK", secret_access_key: "SK", catalog_id: "123" } },
    ],
    ["a non-text value is left out", '{"region":"us-east-1","endpoint":42}', { ok: true, cfg: { region: "us-east-1" } }],
    ["no region", '{"job_name":"j"}', { ok: false, error: "Glue prod has no region." }],
    ["broken JSON", "{", { ok: false, error: "The configuration of Glue prod is not valid JSON." }],
    ["an array", "[]", { ok: false, error: "The configuration of Glue prod is not a JSON object." }],
  ])("%s", (_name, json, expected) => {
    expect(glueConfigOf(row(json))).toEqual(expected);
  });
});
