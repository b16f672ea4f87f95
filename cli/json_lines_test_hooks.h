// Test support of the JSON lines: a hook that makes a line meet a failed
// allocation on demand. The product never calls it; only json_lines.cpp,
// which holds it, and the tests include this header.
#ifndef VEXLOR_CLI_JSON_LINES_TEST_HOOKS_H
#define VEXLOR_CLI_JSON_LINES_TEST_HOOKS_H

// After the next `lines` lines, one line fails as a line whose memory
// cannot be had (once); negative (the setting at start-up) switches it off.
void fail_json_line_after(int lines);

#endif
