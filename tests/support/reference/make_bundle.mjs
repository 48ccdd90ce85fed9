// Rebuilds bundle.js and processed_data.json from tables.json (run from this folder after
// `npm install terser`): the bundle wraps the tables as the reference site ships them, minified,
// and processed_data.json is what the converter must write for it. Tests read only the outputs.
import { readFileSync, writeFileSync } from "node:fs";
import { minify } from "terser";

const version = 1742;
const tables = JSON.parse(readFileSync("tables.json", "utf8"));
const source = `
function render(root) { if (root) { return { mounted: true, root }; } return null; }
export const meta = { data_version: ${version} };
export const data = ${JSON.stringify(tables)};
export default render;
`;
const result = await minify(source, { module: true, compress: true, mangle: true });
writeFileSync("bundle.js", result.code + "\n");
writeFileSync("processed_data.json", JSON.stringify({ ...tables, data_version: version }));
