// PDF functions (the tint transforms of Separation and DeviceN colour
// spaces): sampled (type 0), exponential (type 2), stitching (type 3) and
// the PostScript calculator (type 4), evaluated from plain data.
//
// A function and the functions it stitches are held as one flattened set
// (PdfFunctionSet): records of fixed fields whose arrays are runs of one
// pool of numbers, and whose sample tables and program texts are runs of
// one pool of bytes. The set is built by whoever read the file (the general
// reader's glue fills it from libqpdf objects, with every default written
// out), so nothing here needs libqpdf and a set can come from anywhere: it
// is checked whole before it is used, every index and count against its
// pool, and may be hostile.
//
// Everything is bounded by the constants below: the functions of a set,
// their nesting, the samples of a table, a program's text, its nesting and
// its stack, and the steps one evaluation may take. Plain records, integer
// codes, nothing thrown; working memory from the counting allocator.
#ifndef VEXLOR_GENERAL_PDF_FUNCTIONS_H
#define VEXLOR_GENERAL_PDF_FUNCTIONS_H

#include "platform/heap.h"

#include <cstddef>
#include <cstdint>

// ---- Codes -----------------------------------------------------------------------

const int PDF_FUNCTION_OK = 0;
const int PDF_FUNCTION_UNREAD = -1;     // a function not read here: its type, a
                                        // field that is missing or out of bounds, a
                                        // program that does not parse
const int PDF_FUNCTION_BUDGET = -2;     // an evaluation ran past its step budget
const int PDF_FUNCTION_FAILED = -3;     // a program failed as it ran: its stack
                                        // overflowed or ran short, an operand of the
                                        // wrong type, a division by zero
const int PDF_FUNCTION_NO_MEMORY = -4;  // a working block cannot be obtained

// ---- Bounds ----------------------------------------------------------------------

// Inputs and outputs of one function (DeviceN names at most 32 colourants).
const int PDF_MAX_FUNCTION_INPUTS = 32;
const int PDF_MAX_FUNCTION_OUTPUTS = 32;
// Functions in one set, and how deep stitching functions nest (the root 1).
const int PDF_MAX_FUNCTIONS = 256;
const int PDF_MAX_FUNCTION_DEPTH = 8;
// Values of a sampled function's table (samples x outputs).
const uint64_t PDF_MAX_SAMPLED_VALUES = 1u << 24;
// Bytes of a calculator program's text, the braces it nests, the values its
// stack holds.
const size_t PDF_MAX_PROGRAM_BYTES = 65536;
const int PDF_MAX_PROGRAM_NESTING = 64;
const int PDF_MAX_CALCULATOR_STACK = 100;
// Steps one evaluation may take: an operator a calculator program runs (and
// each value `copy`, `index` or `roll` moves), a corner a sampled function
// interpolates between, an output an exponential function computes.
const long long PDF_MAX_EVALUATION_STEPS = 10000;

// Longest fault text kept, terminator included.
const int PDF_FUNCTION_FAULT_CAPACITY = 128;

// ---- The flattened set -------------------------------------------------------------

// Function types.
const int PDF_FUNCTION_SAMPLED = 0;
const int PDF_FUNCTION_EXPONENTIAL = 2;
const int PDF_FUNCTION_STITCHING = 3;
const int PDF_FUNCTION_CALCULATOR = 4;

// One function. Every `uint32_t` field below that names an array is the
// index of its first number in the set's `numbers`; the arrays a type does
// not use are ignored. Defaults are written out by the set's maker:
// /Encode and /Decode of a sampled function, /C0 and /C1 of an
// exponential one, are always there.
struct PdfFunction {
    int type = -1;           // 0, 2, 3 or 4 (any other is refused)
    int inputs = 0;          // m
    int outputs = 0;         // n
    uint32_t domain = 0;     // 2m numbers: /Domain
    bool has_range = false;
    uint32_t range = 0;      // 2n numbers: /Range, when has_range (required
                             // for types 0 and 4)
    // Type 0: /Size (m whole numbers), /BitsPerSample (1, 2, 4, 8, 12, 16,
    // 24 or 32), /Order (1 or 3: both interpolated linearly), /Encode (2m
    // numbers), /Decode (2n numbers); the table is bytes
    // `bytes_at`..`bytes_at` + `byte_count` of the set's pool.
    uint32_t size = 0;
    int bits = 0;
    int order = 1;
    uint32_t encode = 0;     // type 3: its 2k numbers too
    uint32_t decode = 0;
    uint64_t bytes_at = 0;   // type 4: its program's text, braces included
    uint64_t byte_count = 0;
    // Type 2: /C0, /C1 (n numbers each), /N.
    uint32_t c0 = 0;
    uint32_t c1 = 0;
    double exponent = 1;
    // Type 3: k functions (their indexes in the set, as k numbers), /Bounds
    // (k - 1 numbers), and /Encode above.
    int child_count = 0;
    uint32_t children = 0;
    uint32_t bounds = 0;
};

// A view of a flattened set; the blocks are the maker's.
struct PdfFunctionSet {
    const PdfFunction* functions = nullptr;
    int count = 0;
    const double* numbers = nullptr;
    size_t number_count = 0;
    const unsigned char* bytes = nullptr;
    size_t byte_count = 0;
};

// ---- Calculator programs ------------------------------------------------------------

// One compiled step of a calculator program: an operator, a number to push
// (PDF_OP_INTEGER, PDF_OP_REAL, PDF_OP_TRUE and PDF_OP_FALSE), or a jump
// (`target`, an index in the program) that `if` and `ifelse` compile to.
struct PdfOperation {
    int code = 0;
    double value = 0;
    int target = 0;
};

// A compiled program: `count` operations in `operations`.
struct PdfProgram {
    Block operations;
    int count = 0;
};

// Compiles the text of a calculator program (`text`, `size` bytes, read):
// one brace-enclosed procedure of numbers, the operators abs add atan
// ceiling cos cvi cvr div exp floor idiv ln log mod mul neg round sin sqrt
// sub truncate, and bitshift eq false ge gt le lt ne not or true xor, copy
// dup exch index pop roll, and procedures taken by `if` and `ifelse`;
// PostScript comments and white space between them.
//   program  receives the compiled operations (written)
//   fault    receives, after a failure, one line on what was refused
//            (PDF_FUNCTION_FAULT_CAPACITY bytes)
// Result: PDF_FUNCTION_OK, PDF_FUNCTION_UNREAD (more text than
//   PDF_MAX_PROGRAM_BYTES, braces nested past PDF_MAX_PROGRAM_NESTING, an
//   operator not in the set, a procedure no `if` or `ifelse` takes, text
//   after the procedure), PDF_FUNCTION_NO_MEMORY.
int pdf_program_compile(const unsigned char* text, size_t size, PdfProgram& program,
                        char* fault);

// Runs a compiled program on `inputs` numbers (`in`, read) and delivers
// the top `outputs` values of its stack into `out` (written), bottom first.
//   steps  the steps left (read and written): each operator takes one
// Result: PDF_FUNCTION_OK, PDF_FUNCTION_BUDGET, PDF_FUNCTION_FAILED (the
//   stack past PDF_MAX_CALCULATOR_STACK or short of an operator's
//   operands, fewer than `outputs` values at the end, an operand of the
//   wrong type, a division by zero, a result that is no number).
int pdf_program_run(const PdfProgram& program, const double* in, int inputs, double* out,
                    int outputs, long long& steps, char* fault);

// ---- Functions ----------------------------------------------------------------------

// A set checked for use from one root function, with its programs compiled.
struct PdfFunctions {
    PdfFunctionSet set;
    int root = 0;
    // The compiled program of each calculator function of the set, by its
    // index (empty for the others).
    PdfProgram programs[PDF_MAX_FUNCTIONS];
};

// Checks `set` (read; its blocks must stay alive while `prepared` is used)
// for use from function `root` taking `inputs` numbers and giving
// `outputs`: every function reached from it of a type read here, with the
// fields its type needs inside their pools, its arrays the sizes its
// inputs and outputs give, its table as large as its /Size asks (at most
// PDF_MAX_SAMPLED_VALUES values), its children taking one number and
// giving its own outputs, nested at most PDF_MAX_FUNCTION_DEPTH deep; the
// programs compiled.
//   prepared  receives the checked set (written)
//   fault     receives, after a failure, one line naming what was refused
//             ("a function of type 5", "a sampled function whose /Size is
//             too large", ...)
// Result: PDF_FUNCTION_OK, PDF_FUNCTION_UNREAD, PDF_FUNCTION_NO_MEMORY.
int pdf_functions_prepare(const PdfFunctionSet& set, int root, int inputs, int outputs,
                          PdfFunctions& prepared, char* fault);

// Evaluates the root function of `prepared` on its inputs (`in`, read):
// inputs clipped to /Domain, outputs clipped to /Range where there is one,
// into `out` (written).
//   steps  the steps left (read and written), PDF_MAX_EVALUATION_STEPS or
//          fewer for one evaluation
// Result: PDF_FUNCTION_OK, PDF_FUNCTION_BUDGET, PDF_FUNCTION_FAILED.
int pdf_functions_evaluate(const PdfFunctions& prepared, const double* in, double* out,
                           long long& steps, char* fault);

#endif
