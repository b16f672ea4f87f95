// PDF functions evaluated from a flattened set (pdf_functions.h): the
// check of a set, the calculator's compiler and its interpreter, and the
// evaluation of the four types.
//
// A calculator program compiles to a flat list of operations: a
// procedure that `if` takes becomes a jump over it when the condition is
// false, one that `ifelse` takes a jump to the second procedure and a jump
// from the end of the first over the second. The calculator has no loops,
// so a program runs each operation at most once; the step budget still
// bounds an evaluation, since a long program (or `copy` and `roll` of many
// values) can take long.
#include "general/pdf_functions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// ---- Faults ------------------------------------------------------------------------

int fail(char* fault, int code, const char* text)
{
    // The message goes through "%s", so its text is not read as a format, and snprintf cuts it to
    // the capacity. A caller's `fault` buffer must therefore hold at least
    // PDF_FUNCTION_FAULT_CAPACITY bytes; null means that only the code is wanted.
    if (fault != nullptr)
        std::snprintf(fault, PDF_FUNCTION_FAULT_CAPACITY, "%s", text);
    return code;
}

// ---- The calculator's operations -------------------------------------------------------

enum OperationCode {
    // Codes start at 1 because operator_code returns 0 for a word it does not know.
    OP_INTEGER = 1,  // push `value` as an integer
    OP_REAL,         // push `value` as a real
    OP_TRUE,
    OP_FALSE,
    // Targets are absolute positions in the operation list, not distances, and may equal the
    // operation count, which ends the program.
    OP_JUMP,         // go to `target`
    OP_JUMP_UNLESS,  // pop a boolean; go to `target` when it is false
    OP_ABS, OP_ADD, OP_ATAN, OP_CEILING, OP_COS, OP_CVI, OP_CVR, OP_DIV, OP_EXP, OP_FLOOR,
    OP_IDIV, OP_LN, OP_LOG, OP_MOD, OP_MUL, OP_NEG, OP_ROUND, OP_SIN, OP_SQRT, OP_SUB,
    OP_TRUNCATE,
    OP_AND, OP_BITSHIFT, OP_EQ, OP_GE, OP_GT, OP_LE, OP_LT, OP_NE, OP_NOT, OP_OR, OP_XOR,
    OP_COPY, OP_DUP, OP_EXCH, OP_INDEX, OP_POP, OP_ROLL,
};

struct OperatorName {
    const char* name;
    int code;
};

// Neither `if` nor `ifelse` is listed here: compile_procedure takes them right after a procedure
// and turns them into jumps. Anywhere else they come out as unknown operators and the program is
// refused.
const OperatorName OPERATORS[] = {
    {"abs", OP_ABS},         {"add", OP_ADD},       {"atan", OP_ATAN},   {"ceiling", OP_CEILING},
    {"cos", OP_COS},         {"cvi", OP_CVI},       {"cvr", OP_CVR},     {"div", OP_DIV},
    {"exp", OP_EXP},         {"floor", OP_FLOOR},   {"idiv", OP_IDIV},   {"ln", OP_LN},
    {"log", OP_LOG},         {"mod", OP_MOD},       {"mul", OP_MUL},     {"neg", OP_NEG},
    {"round", OP_ROUND},     {"sin", OP_SIN},       {"sqrt", OP_SQRT},   {"sub", OP_SUB},
    {"truncate", OP_TRUNCATE}, {"and", OP_AND},     {"bitshift", OP_BITSHIFT},
    {"eq", OP_EQ},           {"ge", OP_GE},         {"gt", OP_GT},       {"le", OP_LE},
    {"lt", OP_LT},           {"ne", OP_NE},         {"not", OP_NOT},     {"or", OP_OR},
    {"xor", OP_XOR},         {"true", OP_TRUE},     {"false", OP_FALSE}, {"copy", OP_COPY},
    {"dup", OP_DUP},         {"exch", OP_EXCH},     {"index", OP_INDEX}, {"pop", OP_POP},
    {"roll", OP_ROLL},
};

// Byte classes of program text: white space, delimiters, the rest.
const unsigned char CLASS_REGULAR = 0;
const unsigned char CLASS_SPACE = 1;
const unsigned char CLASS_DELIMITER = 2;

// Braces are delimiters here, so a regular run stops at one without white space: "dup{" gives the
// token "dup" and then an opening brace.
unsigned char byte_class(unsigned char c)
{
    switch (c) {
    case 0: case 9: case 10: case 12: case 13: case 32: return CLASS_SPACE;
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}':
    case '/': case '%': return CLASS_DELIMITER;
    default: return CLASS_REGULAR;
    }
}

// The compiler's state: the text and where it is, the operations so far.
struct Compiler {
    const unsigned char* at;
    const unsigned char* end;
    // Owns the memory of the operations. It is replaced by a larger block as the list grows, so
    // places in the list are kept as indices, not pointers.
    Block operations;
    int count = 0;
    // Counted in operations, not in bytes.
    int capacity = 0;
    char* fault;
};

// A token of program text: a brace, or a run of regular bytes.
struct Token {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    bool open = false;
    bool close = false;
};

// Moves past white space and comments; false at the end of the text.
bool skip_space(Compiler& c)
{
    while (c.at < c.end) {
        // The comment's line end is left in place; the next round skips it as white space.
        if (*c.at == '%') {
            while (c.at < c.end && *c.at != '\n' && *c.at != '\r')
                ++c.at;
        } else if (byte_class(*c.at) == CLASS_SPACE) {
            ++c.at;
        } else {
            return true;
        }
    }
    return false;
}

// Reads the next token without moving past it when `peek`. False at the
// end of the text, or at a delimiter no program holds.
bool next_token(Compiler& c, Token& token, bool peek)
{
    // Clears the flags of an earlier token, since the branches below set `open` and `close` only
    // for braces.
    token = Token();
    if (!skip_space(c))
        return false;
    const unsigned char* start = c.at;
    const unsigned char* stop = start;
    if (*start == '{' || *start == '}') {
        token.open = *start == '{';
        token.close = *start == '}';
        stop = start + 1;
    } else if (byte_class(*start) == CLASS_DELIMITER) {
        // The position stays on the delimiter. compile_procedure relies on this to tell a bad
        // delimiter (text is left) from braces that do not close (no text is left).
        return false;
    } else {
        while (stop < c.end && byte_class(*stop) == CLASS_REGULAR)
            ++stop;
    }
    token.begin = start;
    token.end = stop;
    if (!peek)
        c.at = stop;
    return true;
}

// Appends an operation; false when no block can hold it.
bool emit(Compiler& c, int code, double value = 0, int target = 0)
{
    // The list doubles when full: 64 operations, then 128, then 256. Doubling keeps the total
    // copying in proportion to the final length.
    if (c.count == c.capacity) {
        int wanted = c.capacity == 0 ? 64 : c.capacity * 2;
        // heap_alloc and not block_alloc: the reader's module has only the
        // allocator's three routines.
        const size_t bytes = static_cast<size_t>(wanted) * sizeof(PdfOperation);
        Block grown(heap_alloc(bytes), bytes);
        // On failure the old block and the count are untouched. No fault text is written here;
        // pdf_program_compile adds it when it sees PDF_FUNCTION_NO_MEMORY.
        if (grown.empty())
            return false;
        if (c.count != 0)
            std::memcpy(grown.data, c.operations.data,
                        static_cast<size_t>(c.count) * sizeof(PdfOperation));
        c.operations = static_cast<Block&&>(grown);
        c.capacity = wanted;
    }
    PdfOperation* at = reinterpret_cast<PdfOperation*>(c.operations.data) + c.count;
    // The block is raw memory, so each operation is constructed in its slot before its fields are
    // set. Slots from `count` up to `capacity` hold no operation yet.
    new (at) PdfOperation();
    at->code = code;
    at->value = value;
    at->target = target;
    ++c.count;
    return true;
}

// The reference holds only until the next emit, which may move the list to a new block. The
// compiler uses it at once, to patch a jump's target.
PdfOperation& operation(Compiler& c, int index)
{
    return reinterpret_cast<PdfOperation*>(c.operations.data)[index];
}

// Reads a number token: an integer (optional sign, digits) or a real
// (digits with a point, an exponent, or both). False for anything else.
bool number_token(const Token& token, double& value, bool& integer)
{
    const char* begin = reinterpret_cast<const char*>(token.begin);
    const char* end = reinterpret_cast<const char*>(token.end);
    // from_chars takes no leading plus sign, so it is dropped before the text is read.
    if (begin < end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    integer = true;
    // Besides telling reals from integers, this pass limits the characters. Words that from_chars
    // would accept as numbers, such as "inf" and "nan", are turned away here and go on to the
    // operator lookup.
    for (const char* p = begin; p < end; ++p) {
        char ch = *p;
        if (ch == '.' || ch == 'e' || ch == 'E')
            integer = false;
        else if (!(ch >= '0' && ch <= '9') && !((ch == '-' || ch == '+') && (p == begin ||
                                                 p[-1] == 'e' || p[-1] == 'E')))
            return false;
    }
    // A point with no digit after it ("1.") is a real from_chars does not
    // read: it is read without the point.
    char copy[64];
    size_t length = static_cast<size_t>(end - begin);
    // Tokens of 64 characters or more are not read as numbers. compile_procedure then looks them
    // up as operators, finds none and refuses the program.
    if (length >= sizeof copy)
        return false;
    std::memcpy(copy, begin, length);
    if (copy[length - 1] == '.' && length > 1)
        --length;
    const char* text = copy;
    const char* text_end = copy + length;
    // ".5" and "-.5" are reals from_chars reads only with a leading zero.
    char padded[66];
    // For "-.5" the sign is copied first, then the zero, then ".5", giving "-0.5". At most 63
    // characters come in and one is added, so the 66 bytes of `padded` are enough.
    if (*text == '.' || (length > 1 && text[0] == '-' && text[1] == '.')) {
        size_t at = 0;
        if (*text == '-')
            padded[at++] = *text++;
        padded[at++] = '0';
        size_t rest = static_cast<size_t>(text_end - text);
        std::memcpy(padded + at, text, rest);
        text = padded;
        text_end = padded + at + rest;
    }
    std::from_chars_result read = std::from_chars(text, text_end, value);
    // The whole text must be used up: "1.2.3" passes the character test above, but from_chars
    // stops before the second point, so it is no number.
    if (read.ec != std::errc() || read.ptr != text_end || !std::isfinite(value))
        return false;
    // Integers past 32 bits are reals, as PostScript reads them.
    if (integer && (value > 2147483647.0 || value < -2147483648.0))
        integer = false;
    return true;
}

// Tokens point into the program text and have no terminating zero, so the length is compared first
// and then exactly that many bytes. Names are matched with their case.
int operator_code(const Token& token)
{
    size_t length = static_cast<size_t>(token.end - token.begin);
    for (const OperatorName& entry : OPERATORS) {
        if (std::strlen(entry.name) == length &&
            std::memcmp(entry.name, token.begin, length) == 0)
            return entry.code;
    }
    return 0;
}

bool token_is(const Token& token, const char* word)
{
    size_t length = static_cast<size_t>(token.end - token.begin);
    return std::strlen(word) == length && std::memcmp(word, token.begin, length) == 0;
}

// Compiles the body of a procedure whose "{" has been read, up to and
// with its "}".
int compile_procedure(Compiler& c, int depth)
{
    // Each nested brace is a recursive call, so this limit also bounds the use of the machine's
    // own stack. The outermost procedure has depth 1.
    if (depth > PDF_MAX_PROGRAM_NESTING)
        return fail(c.fault, PDF_FUNCTION_UNREAD,
                    "a PostScript function whose braces nest too deep");
    for (;;) {
        Token token;
        if (!next_token(c, token, false)) {
            if (c.at < c.end)
                return fail(c.fault, PDF_FUNCTION_UNREAD,
                            "a PostScript function holding a delimiter it cannot hold");
            return fail(c.fault, PDF_FUNCTION_UNREAD,
                        "a PostScript function whose braces do not close");
        }
        // A closing brace emits nothing: the run simply goes on with whatever operation follows,
        // or ends when there is none.
        if (token.close)
            return PDF_FUNCTION_OK;
        if (token.open) {
            // A procedure: `if` or `ifelse` must take it.
            int jump = c.count;
            // The layout for "{ 1 } { 2 } ifelse" in an empty list is: 0 jump-unless to 3, 1 push
            // 1, 2 jump to 4, 3 push 2. A true condition runs 1 and 2 and lands on 4; a false one
            // goes straight to 3.
            if (!emit(c, OP_JUMP_UNLESS))
                return PDF_FUNCTION_NO_MEMORY;
            int result = compile_procedure(c, depth + 1);
            if (result != PDF_FUNCTION_OK)
                return result;
            Token after;
            if (!next_token(c, after, false))
                return fail(c.fault, PDF_FUNCTION_UNREAD,
                            "a PostScript procedure that no if or ifelse takes");
            if (after.open) {
                int skip = c.count;
                if (!emit(c, OP_JUMP))
                    return PDF_FUNCTION_NO_MEMORY;
                // Set after the OP_JUMP is emitted, so that a false condition lands on the second
                // procedure's first operation and not on the jump over it.
                operation(c, jump).target = c.count;
                result = compile_procedure(c, depth + 1);
                if (result != PDF_FUNCTION_OK)
                    return result;
                Token taker;
                if (!next_token(c, taker, false) || !token_is(taker, "ifelse"))
                    return fail(c.fault, PDF_FUNCTION_UNREAD,
                                "two PostScript procedures that no ifelse takes");
                // The first procedure's closing jump lands just past the second procedure, which
                // is now complete.
                operation(c, skip).target = c.count;
            } else if (token_is(after, "if")) {
                // With `if` alone, the false case goes to the operation after the procedure. "{ 1
                // } if" in an empty list gives 0 jump-unless to 2 and 1 push 1.
                operation(c, jump).target = c.count;
            } else {
                return fail(c.fault, PDF_FUNCTION_UNREAD,
                            "a PostScript procedure that no if or ifelse takes");
            }
            continue;
        }
        double value = 0;
        bool integer = false;
        // Numbers are tried before operators. No operator name passes as a number, since each
        // holds a letter that number_token rejects.
        if (number_token(token, value, integer)) {
            if (!emit(c, integer ? OP_INTEGER : OP_REAL, value))
                return PDF_FUNCTION_NO_MEMORY;
            continue;
        }
        int code = operator_code(token);
        if (code == 0) {
            char text[PDF_FUNCTION_FAULT_CAPACITY];
            int length = static_cast<int>(token.end - token.begin);
            // Cuts the name to 24 bytes, which with the terminating zero fits in `name`; bytes
            // that are not printable ASCII become question marks.
            if (length > 24)
                length = 24;
            // The operator's name as far as it is printable.
            char name[32];
            for (int i = 0; i < length; ++i) {
                unsigned char ch = token.begin[i];
                name[i] = ch >= 0x21 && ch < 0x7F ? static_cast<char>(ch) : '?';
            }
            name[length] = '\0';
            std::snprintf(text, sizeof text, "a PostScript function with the operator %s", name);
            return fail(c.fault, PDF_FUNCTION_UNREAD, text);
        }
        if (code == OP_TRUE || code == OP_FALSE) {
            if (!emit(c, code))
                return PDF_FUNCTION_NO_MEMORY;
            continue;
        }
        if (!emit(c, code))
            return PDF_FUNCTION_NO_MEMORY;
    }
}

// ---- The calculator's stack ---------------------------------------------------------------

const unsigned char KIND_INTEGER = 0;
const unsigned char KIND_REAL = 1;
const unsigned char KIND_BOOL = 2;

struct Value {
    double number;
    unsigned char kind;
};

// Tests the range and not wholeness: 1.5 passes. Callers give it a value that is already
// truncated, or the result of whole operands.
bool whole_int32(double v)
{
    return v >= -2147483648.0 && v <= 2147483647.0;
}

// An arithmetic result of two integers: an integer while it fits, else a
// real, as PostScript has it.
Value integer_or_real(double v, bool integers)
{
    // Two integers whose result leaves the range do not wrap: 2147483647 plus 1 becomes the real
    // 2147483648.
    if (integers && whole_int32(v))
        return Value{v, KIND_INTEGER};
    return Value{v, KIND_REAL};
}

// Degrees in one radian. The calculator's angles are in degrees and the C++ library's in radians,
// so `sin` and `cos` divide by this and `atan` multiplies by it.
const double DEGREES = 57.29577951308232;

}  // namespace

// ---- Programs ---------------------------------------------------------------------------

int pdf_program_compile(const unsigned char* text, size_t size, PdfProgram& program, char* fault)
{
    // The caller's program is emptied first and filled only at the very end, so after any failure
    // it holds no operations.
    program = PdfProgram();
    if (fault != nullptr)
        fault[0] = '\0';
    if (size > PDF_MAX_PROGRAM_BYTES)
        return fail(fault, PDF_FUNCTION_UNREAD, "a PostScript function longer than 64 KiB");
    Compiler c{text, text + size, Block(), 0, 0, fault};
    Token first;
    // The text must start with an opening brace, white space and comments aside. That brace is
    // consumed here, as compile_procedure expects.
    if (!next_token(c, first, false) || !first.open)
        return fail(fault, PDF_FUNCTION_UNREAD, "a PostScript function that is no procedure");
    int result = compile_procedure(c, 1);
    // This is the one failure that arrives without text; the others have written their own by now.
    if (result == PDF_FUNCTION_NO_MEMORY)
        return fail(fault, result, "not enough memory");
    if (result != PDF_FUNCTION_OK)
        return result;
    // White space and comments may follow the closing brace; anything else is refused.
    if (skip_space(c))
        return fail(fault, PDF_FUNCTION_UNREAD,
                    "a PostScript function with text after its procedure");
    program.operations = static_cast<Block&&>(c.operations);
    program.count = c.count;
    return PDF_FUNCTION_OK;
}

// Runs a compiled program on a stack of its own. The inputs are pushed first to last, so the last
// is on top at the start. `steps` is the caller's counter and is run down in place, so one budget
// can cover several functions.
int pdf_program_run(const PdfProgram& program, const double* in, int inputs, double* out,
                    int outputs, long long& steps, char* fault)
{
    Value stack[PDF_MAX_CALCULATOR_STACK];
    int top = 0;  // values on the stack
    if (inputs > PDF_MAX_CALCULATOR_STACK)
        return fail(fault, PDF_FUNCTION_FAILED, "a PostScript function's stack overflowed");
    // Inputs are reals even when their value is whole, so a program must apply `cvi` before it
    // uses one with `idiv`, `index` or another operator that needs an integer.
    for (int i = 0; i < inputs; ++i)
        stack[top++] = Value{in[i], KIND_REAL};
    const PdfOperation* ops = reinterpret_cast<const PdfOperation*>(program.operations.data);
    const char* overflow = "a PostScript function's stack overflowed";
    const char* underflow = "a PostScript function's stack ran short";
    const char* type_check = "a PostScript function's operand of the wrong type";
    const char* undefined = "a PostScript function's result is undefined";
    const char* budget = "a PostScript function past its step budget";
// NEED and ROOM return from the whole function when the stack is too short or too full. Each case
// uses them before it touches the stack, and nothing else checks the bounds.
#define NEED(n)                                                       \
    do {                                                              \
        if (top < (n))                                                \
            return fail(fault, PDF_FUNCTION_FAILED, underflow);       \
    } while (0)
#define ROOM(n)                                                       \
    do {                                                              \
        if (top + (n) > PDF_MAX_CALCULATOR_STACK)                     \
            return fail(fault, PDF_FUNCTION_FAILED, overflow);        \
    } while (0)
    int pc = 0;
    while (pc < program.count) {
        // One step is charged for each operation. Since `copy` and `roll` also subtract from the
        // counter, this test stops the run at the operation after the one that overspent.
        if (--steps < 0)
            return fail(fault, PDF_FUNCTION_BUDGET, budget);
        // `pc` already points at the next operation here, so a jump simply overwrites it.
        const PdfOperation& op = ops[pc++];
        switch (op.code) {
        case OP_INTEGER:
        case OP_REAL:
            ROOM(1);
            stack[top++] = Value{op.value, op.code == OP_INTEGER ? KIND_INTEGER : KIND_REAL};
            break;
        case OP_TRUE:
        case OP_FALSE:
            ROOM(1);
            stack[top++] = Value{op.code == OP_TRUE ? 1.0 : 0.0, KIND_BOOL};
            break;
        case OP_JUMP:
            pc = op.target;
            break;
        case OP_JUMP_UNLESS:
            NEED(1);
            if (stack[top - 1].kind != KIND_BOOL)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            --top;
            // The popped value is still in its slot after `top` goes down, so it can be read here;
            // nothing is pushed in between.
            if (stack[top].number == 0)
                pc = op.target;
            break;
        case OP_ABS: case OP_NEG: case OP_CEILING: case OP_FLOOR: case OP_ROUND:
        case OP_TRUNCATE: case OP_SQRT: case OP_SIN: case OP_COS: case OP_LN: case OP_LOG:
        case OP_CVI: case OP_CVR: {
            NEED(1);
            // A reference to the top slot: one-operand operators replace their operand in place,
            // so the height of the stack does not change.
            Value& a = stack[top - 1];
            if (a.kind == KIND_BOOL)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            const bool integer = a.kind == KIND_INTEGER;
            double v = a.number;
            switch (op.code) {
            // The one integer whose absolute value or negation does not fit is -2147483648;
            // integer_or_real makes the result the real 2147483648.
            case OP_ABS: a = integer_or_real(std::fabs(v), integer); break;
            case OP_NEG: a = integer_or_real(-v, integer); break;
            // `ceiling`, `floor`, `round` and `truncate` keep the operand's kind: 2.3 gives the
            // real 3, not an integer. A program needs `cvi` to get an integer from it.
            case OP_CEILING: a.number = std::ceil(v); break;
            case OP_FLOOR: a.number = std::floor(v); break;
            // Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2. std::round
            // would give -3 for the latter.
            case OP_ROUND: a.number = std::floor(v + 0.5); break;
            case OP_TRUNCATE: a.number = std::trunc(v); break;
            case OP_SQRT:
                if (v < 0)
                    return fail(fault, PDF_FUNCTION_FAILED, undefined);
                a = Value{std::sqrt(v), KIND_REAL};
                break;
            case OP_SIN: a = Value{std::sin(v / DEGREES), KIND_REAL}; break;
            case OP_COS: a = Value{std::cos(v / DEGREES), KIND_REAL}; break;
            case OP_LN:
            case OP_LOG:
                // Written as a negation so that a NaN is refused as well as zero and negative
                // values.
                if (!(v > 0))
                    return fail(fault, PDF_FUNCTION_FAILED, undefined);
                a = Value{op.code == OP_LN ? std::log(v) : std::log10(v), KIND_REAL};
                break;
            case OP_CVI:
                // The fraction is cut off before the range is tested, so 2147483647.9 is still
                // accepted and gives 2147483647.
                if (!whole_int32(std::trunc(v)))
                    return fail(fault, PDF_FUNCTION_FAILED, undefined);
                a = Value{std::trunc(v), KIND_INTEGER};
                break;
            default: a.kind = KIND_REAL; break;  // cvr
            }
            break;
        }
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_IDIV: case OP_MOD:
        case OP_ATAN: case OP_EXP: {
            NEED(2);
            Value& a = stack[top - 2];
            // `b` is a copy and `a` a reference to the slot below it. The result goes into `a`,
            // and lowering `top` afterwards drops `b`.
            const Value b = stack[top - 1];
            if (a.kind == KIND_BOOL || b.kind == KIND_BOOL)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            const bool integers = a.kind == KIND_INTEGER && b.kind == KIND_INTEGER;
            double x = a.number;
            double y = b.number;
            switch (op.code) {
            case OP_ADD: a = integer_or_real(x + y, integers); break;
            case OP_SUB: a = integer_or_real(x - y, integers); break;
            case OP_MUL: a = integer_or_real(x * y, integers); break;
            case OP_DIV:
                if (y == 0)
                    return fail(fault, PDF_FUNCTION_FAILED, "a PostScript function divides by zero");
                // `div` gives a real even for two integers: 4 2 div is the real 2. `idiv` is the
                // one that keeps integers.
                a = Value{x / y, KIND_REAL};
                break;
            case OP_IDIV:
            case OP_MOD:
                if (!integers)
                    return fail(fault, PDF_FUNCTION_FAILED, type_check);
                if (y == 0)
                    return fail(fault, PDF_FUNCTION_FAILED, "a PostScript function divides by zero");
                // Both follow C's rule of cutting towards zero: -5 3 idiv gives -1 and -5 3 mod
                // gives -2. The quotient -2147483648 / -1 does not fit in 32 bits and becomes a
                // real.
                a = integer_or_real(op.code == OP_IDIV ? std::trunc(x / y) : std::fmod(x, y), true);
                break;
            case OP_ATAN: {
                if (x == 0 && y == 0)
                    return fail(fault, PDF_FUNCTION_FAILED, undefined);
                // The first operand is the numerator and the second the denominator. The result is
                // moved into 0 to 360: 1 0 atan gives 90, and -1 0 atan gives -90, which becomes
                // 270.
                double angle = std::atan2(x, y) * DEGREES;
                if (angle < 0)
                    angle += 360;
                a = Value{angle, KIND_REAL};
                break;
            }
            default:  // exp
                a = Value{std::pow(x, y), KIND_REAL};
                break;
            }
            // Catches what the single cases do not: a sum or product too large for a double, or
            // `exp` of a negative base with a fractional exponent, which gives a NaN.
            if (!std::isfinite(a.number))
                return fail(fault, PDF_FUNCTION_FAILED, undefined);
            --top;
            break;
        }
        case OP_EQ: case OP_NE: case OP_GE: case OP_GT: case OP_LE: case OP_LT: {
            NEED(2);
            Value& a = stack[top - 2];
            const Value b = stack[top - 1];
            bool answer = false;
            if (op.code == OP_EQ || op.code == OP_NE) {
                // A boolean and a number are unequal, even true and 1, although both are stored as
                // 1.0. An integer and a real are compared by value, so 1 and 1.0 are equal.
                bool same = (a.kind == KIND_BOOL) == (b.kind == KIND_BOOL) && a.number == b.number;
                answer = op.code == OP_EQ ? same : !same;
            } else {
                if (a.kind == KIND_BOOL || b.kind == KIND_BOOL)
                    return fail(fault, PDF_FUNCTION_FAILED, type_check);
                switch (op.code) {
                case OP_GE: answer = a.number >= b.number; break;
                case OP_GT: answer = a.number > b.number; break;
                case OP_LE: answer = a.number <= b.number; break;
                default: answer = a.number < b.number; break;
                }
            }
            a = Value{answer ? 1.0 : 0.0, KIND_BOOL};
            --top;
            break;
        }
        case OP_AND: case OP_OR: case OP_XOR: {
            NEED(2);
            Value& a = stack[top - 2];
            const Value b = stack[top - 1];
            // The kinds must be the same, and neither may be real. The result keeps that kind, so
            // only the number has to be replaced.
            if (a.kind != b.kind || a.kind == KIND_REAL)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            // Booleans as 0 and 1, integers as their 32 bits.
            int32_t x = static_cast<int32_t>(a.number);
            int32_t y = static_cast<int32_t>(b.number);
            int32_t r = op.code == OP_AND ? (x & y) : op.code == OP_OR ? (x | y) : (x ^ y);
            a.number = r;
            --top;
            break;
        }
        case OP_NOT: {
            NEED(1);
            Value& a = stack[top - 1];
            if (a.kind == KIND_REAL)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            if (a.kind == KIND_BOOL)
                a.number = a.number == 0 ? 1 : 0;
            else
                a.number = ~static_cast<int32_t>(a.number);
            break;
        }
        case OP_BITSHIFT: {
            NEED(2);
            Value& a = stack[top - 2];
            const Value b = stack[top - 1];
            if (a.kind != KIND_INTEGER || b.kind != KIND_INTEGER)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            // The cast goes through int32_t because converting a negative double straight to an
            // unsigned type is undefined.
            uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(a.number));
            long long shift = static_cast<long long>(b.number);
            // Shifting a 32-bit value by 32 or more is undefined in C++, so those distances give 0
            // directly.
            if (shift >= 32 || shift <= -32)
                bits = 0;
            else if (shift >= 0)
                bits <<= shift;
            else
                bits >>= -shift;
            a.number = static_cast<int32_t>(bits);
            --top;
            break;
        }
        case OP_DUP:
            NEED(1);
            ROOM(1);
            stack[top] = stack[top - 1];
            ++top;
            break;
        case OP_EXCH: {
            NEED(2);
            Value t = stack[top - 1];
            stack[top - 1] = stack[top - 2];
            stack[top - 2] = t;
            break;
        }
        case OP_POP:
            NEED(1);
            --top;
            break;
        case OP_COPY: {
            NEED(1);
            const Value n = stack[top - 1];
            if (n.kind != KIND_INTEGER || n.number < 0)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            --top;
            int count = static_cast<int>(n.number);
            // NEED comes before ROOM: once `count` is known to be at most `top`, the sum `top +
            // count` in ROOM cannot overflow, however large the operand was.
            NEED(count);
            ROOM(count);
            // Each copied value costs a step on top of the one for the operation, so repeated
            // large copies use up the budget as fast as they do work.
            steps -= count;
            for (int i = 0; i < count; ++i)
                stack[top + i] = stack[top - count + i];
            top += count;
            break;
        }
        case OP_INDEX: {
            NEED(1);
            const Value n = stack[top - 1];
            if (n.kind != KIND_INTEGER || n.number < 0)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            // In 64 bits: an index near the largest integer must not wrap.
            const long long at = static_cast<long long>(n.number);
            // One value for the index itself and one for the value it picks. With a b 1 on the
            // stack, `top` is 3, three values are needed, and stack[3 - 2 - 1] is a, which
            // replaces the index.
            NEED(at + 2);
            stack[top - 1] = stack[top - 2 - at];
            break;
        }
        case OP_ROLL: {
            NEED(2);
            const Value n = stack[top - 2];
            const Value j = stack[top - 1];
            if (n.kind != KIND_INTEGER || j.kind != KIND_INTEGER || n.number < 0)
                return fail(fault, PDF_FUNCTION_FAILED, type_check);
            top -= 2;
            int count = static_cast<int>(n.number);
            NEED(count);
            // Must come before the remainder below, which would divide by zero.
            if (count == 0)
                break;
            steps -= count;
            // Brings the distance into 0 to count - 1. For a b c, a roll of 3 by 1 gives c a b; by
            // -1 the remainder is -1, which becomes 2, and the result is b c a.
            long long shift = static_cast<long long>(j.number) % count;
            if (shift < 0)
                shift += count;
            // Values are placed through a second array because source and target positions
            // overlap. `count` is at most `top`, so it fits.
            Value moved[PDF_MAX_CALCULATOR_STACK];
            Value* base = stack + top - count;
            for (int i = 0; i < count; ++i)
                moved[(i + shift) % count] = base[i];
            for (int i = 0; i < count; ++i)
                base[i] = moved[i];
            break;
        }
        default:
            return fail(fault, PDF_FUNCTION_FAILED, "a PostScript function holds no such step");
        }
    }
#undef NEED
#undef ROOM
    // The last operation may be a `copy` or `roll` that overspent, and the loop ended before its
    // own test could see it.
    if (steps < 0)
        return fail(fault, PDF_FUNCTION_BUDGET, budget);
    if (top < outputs)
        return fail(fault, PDF_FUNCTION_FAILED,
                    "a PostScript function leaves fewer values than its outputs");
    for (int i = 0; i < outputs; ++i) {
        // Outputs are the topmost values, with the last output on top. Values left below them are
        // ignored: with 1 2 3 on the stack and two outputs, the result is 2 and 3.
        const Value& v = stack[top - outputs + i];
        if (v.kind == KIND_BOOL)
            return fail(fault, PDF_FUNCTION_FAILED, type_check);
        out[i] = v.number;
    }
    return PDF_FUNCTION_OK;
}

// ---- Checking a set ---------------------------------------------------------------------

namespace {

// True when `count` numbers from `at` lie inside the set's pool.
bool numbers_fit(const PdfFunctionSet& set, uint32_t at, long long count)
{
    // Added in 64 bits, so that a position near the end of the 32-bit range cannot wrap to a small
    // sum and pass.
    return count >= 0 && static_cast<uint64_t>(at) + static_cast<uint64_t>(count) <=
                             set.number_count;
}

bool whole(double v, double low, double high)
{
    return v >= low && v <= high && v == std::floor(v);
}

// What the check knows of each function while it walks the set.
struct CheckState {
    const PdfFunctionSet& set;
    // Receives the compiled calculator programs, each at the index of its function.
    PdfFunctions& prepared;
    unsigned char mark[PDF_MAX_FUNCTIONS];  // 0 not seen, 1 being checked, 2 checked
    int outputs_of[PDF_MAX_FUNCTIONS];
    char* fault;
};

// Checks one function against the inputs and outputs its user needs, and goes down into the
// children of a stitching function first. What passes here is what `evaluate` relies on without
// checking again: array positions, table sizes and the counts that its fixed arrays must hold.
int check_function(CheckState& state, int index, int inputs, int outputs, int depth)
{
    const PdfFunctionSet& set = state.set;
    char* fault = state.fault;
    if (depth > PDF_MAX_FUNCTION_DEPTH)
        return fail(fault, PDF_FUNCTION_UNREAD, "stitching functions nested too deep");
    if (index < 0 || index >= set.count)
        return fail(fault, PDF_FUNCTION_UNREAD, "a stitching function with a missing function");
    // Mark 1 means that the function is still being checked further up this chain of calls, so
    // meeting it again is a cycle. Without this test a cycle would be followed until the depth
    // limit and reported as nesting.
    if (state.mark[index] == 1)
        return fail(fault, PDF_FUNCTION_UNREAD, "a stitching function that holds itself");
    const PdfFunction& f = set.functions[index];
    if (f.type != PDF_FUNCTION_SAMPLED && f.type != PDF_FUNCTION_EXPONENTIAL &&
        f.type != PDF_FUNCTION_STITCHING && f.type != PDF_FUNCTION_CALCULATOR) {
        char text[PDF_FUNCTION_FAULT_CAPACITY];
        std::snprintf(text, sizeof text, "a function of type %d", f.type);
        return fail(fault, PDF_FUNCTION_UNREAD, text);
    }
    // Besides matching the user's needs, this bounds both counts before anything below multiplies
    // by them. `evaluate` has arrays of PDF_MAX_FUNCTION_INPUTS elements that rest on it.
    if (f.inputs != inputs || f.outputs != outputs || inputs < 1 ||
        inputs > PDF_MAX_FUNCTION_INPUTS || outputs < 1 || outputs > PDF_MAX_FUNCTION_OUTPUTS) {
        char text[PDF_FUNCTION_FAULT_CAPACITY];
        std::snprintf(text, sizeof text,
                      "a function of %d inputs and %d outputs where %d and %d are needed",
                      f.inputs, f.outputs, inputs, outputs);
        return fail(fault, PDF_FUNCTION_UNREAD, text);
    }
    // A function used by several parents is walked, and its program compiled, only once.
    if (state.mark[index] == 2)
        return state.outputs_of[index] == outputs
                   ? PDF_FUNCTION_OK
                   : fail(fault, PDF_FUNCTION_UNREAD, "a function shared with other outputs");
    if (!numbers_fit(set, f.domain, 2LL * inputs) ||
        (f.has_range && !numbers_fit(set, f.range, 2LL * outputs)))
        return fail(fault, PDF_FUNCTION_UNREAD, "a function without its /Domain or /Range");
    // Each input's limits must be in order; equal ones are allowed, and `interpolate` handles that
    // empty interval.
    for (int i = 0; i < inputs; ++i)
        if (!(set.numbers[f.domain + 2 * i] <= set.numbers[f.domain + 2 * i + 1]))
            return fail(fault, PDF_FUNCTION_UNREAD, "a function with a bad /Domain");
    if ((f.type == PDF_FUNCTION_SAMPLED || f.type == PDF_FUNCTION_CALCULATOR) && !f.has_range)
        return fail(fault, PDF_FUNCTION_UNREAD, "a function without its /Range");
    // The second comparison subtracts instead of adding, so that a large position and length
    // cannot wrap round; the first makes sure that the subtraction does not go below zero.
    const bool bytes_fit = f.bytes_at <= set.byte_count && f.byte_count <= set.byte_count - f.bytes_at;
    state.mark[index] = 1;
    int result = PDF_FUNCTION_OK;
    switch (f.type) {
    case PDF_FUNCTION_SAMPLED: {
        if (f.bits != 1 && f.bits != 2 && f.bits != 4 && f.bits != 8 && f.bits != 12 &&
            f.bits != 16 && f.bits != 24 && f.bits != 32)
            return fail(fault, PDF_FUNCTION_UNREAD, "a sampled function of a bad /BitsPerSample");
        if (f.order != 1 && f.order != 3)
            return fail(fault, PDF_FUNCTION_UNREAD, "a sampled function of a bad /Order");
        if (!numbers_fit(set, f.size, inputs) || !numbers_fit(set, f.encode, 2LL * inputs) ||
            !numbers_fit(set, f.decode, 2LL * outputs) || !bytes_fit)
            return fail(fault, PDF_FUNCTION_UNREAD, "a sampled function without its arrays");
        uint64_t values = static_cast<uint64_t>(outputs);
        for (int i = 0; i < inputs; ++i) {
            double size = set.numbers[f.size + i];
            // Sizes are kept as doubles in the number pool, so they must be whole and positive
            // before the cast. A size of at least 1 also keeps `size - 1` in `evaluate` from going
            // below 0.
            if (!whole(size, 1, 4294967295.0))
                return fail(fault, PDF_FUNCTION_UNREAD, "a sampled function of a bad /Size");
            values *= static_cast<uint64_t>(size);
            // Tested after every factor, not once at the end, so that the product is stopped
            // before further inputs can multiply it on.
            if (values > PDF_MAX_SAMPLED_VALUES)
                return fail(fault, PDF_FUNCTION_UNREAD,
                            "a sampled function whose /Size is too large");
        }
        // The samples form one stream of bits without padding, and only its end is rounded up to a
        // byte: 3 samples of 12 bits are 36 bits, so (36 + 7) / 8 = 5 bytes.
        uint64_t needed = (values * static_cast<uint64_t>(f.bits) + 7) / 8;
        if (f.byte_count < needed)
            return fail(fault, PDF_FUNCTION_UNREAD, "a sampled function whose samples are short");
        break;
    }
    case PDF_FUNCTION_EXPONENTIAL:
        if (inputs != 1)
            return fail(fault, PDF_FUNCTION_UNREAD, "an exponential function of several inputs");
        if (!numbers_fit(set, f.c0, outputs) || !numbers_fit(set, f.c1, outputs))
            return fail(fault, PDF_FUNCTION_UNREAD, "an exponential function without /C0 or /C1");
        break;
    case PDF_FUNCTION_STITCHING: {
        const int k = f.child_count;
        if (inputs != 1 || k < 1 || k > PDF_MAX_FUNCTIONS)
            return fail(fault, PDF_FUNCTION_UNREAD, "a stitching function of a bad shape");
        // k children are separated by k - 1 bounds, and each child has a pair in /Encode.
        if (!numbers_fit(set, f.children, k) || !numbers_fit(set, f.bounds, k - 1) ||
            !numbers_fit(set, f.encode, 2LL * k))
            return fail(fault, PDF_FUNCTION_UNREAD, "a stitching function without its arrays");
        double low = set.numbers[f.domain];
        for (int i = 0; i < k - 1; ++i) {
            double bound = set.numbers[f.bounds + i];
            // Bounds must not decrease and must stay inside the domain; equal neighbours are
            // accepted and leave an empty part between them.
            if (!(bound >= low) || !(bound <= set.numbers[f.domain + 1]))
                return fail(fault, PDF_FUNCTION_UNREAD, "a stitching function with bad /Bounds");
            low = bound;
        }
        for (int i = 0; i < k; ++i) {
            double child = set.numbers[f.children + i];
            // Child indices are doubles in the pool too, so wholeness and range are tested before
            // the cast.
            if (!whole(child, 0, set.count - 1))
                return fail(fault, PDF_FUNCTION_UNREAD,
                            "a stitching function with a missing function");
            // A child takes the single stitched value as its input and writes directly to the
            // parent's outputs, so it must have 1 input and the same number of outputs.
            result = check_function(state, static_cast<int>(child), 1, outputs, depth + 1);
            if (result != PDF_FUNCTION_OK)
                return result;
        }
        break;
    }
    // No other type gets here, because the test at the top of the function has refused unknown
    // ones.
    default:  // calculator
        if (!bytes_fit)
            return fail(fault, PDF_FUNCTION_UNREAD, "a PostScript function without its text");
        result = pdf_program_compile(set.bytes + f.bytes_at, static_cast<size_t>(f.byte_count),
                                     state.prepared.programs[index], fault);
        if (result != PDF_FUNCTION_OK)
            return result;
        break;
    }
    state.mark[index] = 2;
    state.outputs_of[index] = outputs;
    return PDF_FUNCTION_OK;
}

double clip(double v, double low, double high)
{
    return v < low ? low : (v > high ? high : v);
}

// Maps x linearly from x0..x1 to y0..y1. An empty interval gives y0 instead of a division by zero.
// The targets may run downwards: 0.25 from 0..1 to 1..0 gives 0.75.
double interpolate(double x, double x0, double x1, double y0, double y1)
{
    return x1 == x0 ? y0 : y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Sample `index` of a table of `bits`-bit samples, packed from the most
// significant bit with no padding.
uint32_t table_sample(const unsigned char* table, uint64_t index, int bits)
{
    uint64_t bit = index * static_cast<uint64_t>(bits);
    if (bits >= 8) {
        const unsigned char* at = table + bit / 8;
        if (bits == 12) {
            uint32_t pair = (static_cast<uint32_t>(at[0]) << 8) | at[1];
            // Two samples share three bytes, so a sample starts either on a byte or in its middle.
            // Sample 0 is the upper 12 bits of bytes 0 and 1; sample 1 starts at bit 12 and is the
            // lower 12 bits of bytes 1 and 2.
            return bit % 8 == 0 ? pair >> 4 : pair & 0xFFF;
        }
        uint32_t value = 0;
        // Samples of several bytes have their most significant byte first.
        for (int i = 0; i < bits / 8; ++i)
            value = (value << 8) | at[i];
        return value;
    }
    // Samples of 1, 2 or 4 bits do not cross a byte. Sample 5 of 2 bits starts at bit 10: byte 1,
    // 2 bits in, so it is shifted right by 8 - 2 - 2 = 4 and masked with 3.
    unsigned shift = 8 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bits);
    return (table[bit / 8] >> shift) & ((1u << bits) - 1);
}

// Evaluates one function of a prepared set; a stitching function calls this again for the child it
// picks. `steps` is shared down the chain, and the results are written straight into the caller's
// `out`.
int evaluate(const PdfFunctions& prepared, int index, const double* in, double* out,
             long long& steps, char* fault, int depth)
{
    const PdfFunctionSet& set = prepared.set;
    if (depth > PDF_MAX_FUNCTION_DEPTH || index < 0 || index >= set.count)
        return fail(fault, PDF_FUNCTION_FAILED, "a function out of its set");
    const PdfFunction& f = set.functions[index];
    const double* n = set.numbers;
    double x[PDF_MAX_FUNCTION_INPUTS];
    // Inputs are clipped to the domain first, so the table positions and the choice of a stitched
    // part below start from values inside it.
    for (int i = 0; i < f.inputs; ++i)
        x[i] = clip(in[i], n[f.domain + 2 * i], n[f.domain + 2 * i + 1]);
    const char* budget = "a function past its step budget";
    switch (f.type) {
    case PDF_FUNCTION_SAMPLED: {
        // The position in the table along each input, and the inputs that
        // fall between two samples: those are interpolated, 2^k corners.
        uint64_t base = 0;
        uint64_t stride = 1;
        uint64_t strides[PDF_MAX_FUNCTION_INPUTS];
        double fraction[PDF_MAX_FUNCTION_INPUTS];
        int between[PDF_MAX_FUNCTION_INPUTS];
        int k = 0;
        for (int i = 0; i < f.inputs; ++i) {
            double size = n[f.size + i];
            double e = interpolate(x[i], n[f.domain + 2 * i], n[f.domain + 2 * i + 1],
                                   n[f.encode + 2 * i], n[f.encode + 2 * i + 1]);
            // /Encode may point outside the table; clipping to 0..size - 1 keeps the position on
            // existing samples.
            e = clip(e, 0, size - 1);
            double low = std::floor(e);
            // The first input varies fastest. For sizes 4 and 3 the strides are 1 and 4, so
            // position (2, 1) is entry 2 + 4 = 6.
            base += static_cast<uint64_t>(low) * stride;
            strides[i] = stride;
            // An input that lands exactly on a sample needs no neighbour. This halves the corners
            // for each such input, and it keeps the last sample, where e is size - 1, from asking
            // for one past the end.
            if (e > low) {
                fraction[k] = e - low;
                between[k] = i;
                ++k;
            }
            stride *= static_cast<uint64_t>(size);
        }
        // The whole cost is known in advance, so it is tested before any work: 3 interpolated
        // inputs and 4 outputs cost 8 * 4 = 32 steps. The limit on k is tested first and keeps the
        // shift small.
        if (k > 20 || (1LL << k) * f.outputs > steps) {
            // Leaves the counter negative, so that a caller who looks only at `steps` also sees a
            // spent budget.
            steps = -1;
            return fail(fault, PDF_FUNCTION_BUDGET, budget);
        }
        steps -= (1LL << k) * f.outputs;
        const unsigned char* table = set.bytes + f.bytes_at;
        const double top = f.bits == 32 ? 4294967295.0 : static_cast<double>((1ULL << f.bits) - 1);
        for (int j = 0; j < f.outputs; ++j) {
            double sum = 0;
            // Bit b of `corner` says whether the b-th interpolated input takes its upper or lower
            // sample. With fractions 0.25 and 0.5, corner 1 is the upper sample of the first and
            // the lower of the second, with weight 0.25 * 0.5 = 0.125. All weights add up to 1.
            for (uint64_t corner = 0; corner < (1ULL << k); ++corner) {
                double weight = 1;
                uint64_t at = base;
                for (int b = 0; b < k; ++b) {
                    if ((corner >> b) & 1) {
                        weight *= fraction[b];
                        at += strides[between[b]];
                    } else {
                        weight *= 1 - fraction[b];
                    }
                }
                if (weight != 0)
                    sum += weight * table_sample(table, at * static_cast<uint64_t>(f.outputs) +
                                                            static_cast<uint64_t>(j),
                                                 f.bits);
            }
            // Scales from the range of raw samples to /Decode: with 8 bits, a sum of 51 and a
            // /Decode of 0 to 1 give 51 / 255 = 0.2.
            out[j] = interpolate(sum, 0, top, n[f.decode + 2 * j], n[f.decode + 2 * j + 1]);
        }
        break;
    }
    case PDF_FUNCTION_EXPONENTIAL: {
        steps -= f.outputs;
        if (steps < 0)
            return fail(fault, PDF_FUNCTION_BUDGET, budget);
        double power = std::pow(x[0], f.exponent);
        // Zero raised to a negative exponent gives infinity, and a negative base with a fractional
        // exponent gives a NaN; both end here instead of reaching the outputs.
        if (!std::isfinite(power))
            return fail(fault, PDF_FUNCTION_FAILED, "an exponential function outside its domain");
        // The power is computed once and blends each output from /C0 to /C1: for x = 0.5 and
        // exponent 2 it is 0.25, so an output from 0.2 to 1 becomes 0.2 + 0.25 * 0.8 = 0.4.
        for (int j = 0; j < f.outputs; ++j)
            out[j] = n[f.c0 + j] + power * (n[f.c1 + j] - n[f.c0 + j]);
        break;
    }
    case PDF_FUNCTION_STITCHING: {
        if (--steps < 0)
            return fail(fault, PDF_FUNCTION_BUDGET, budget);
        const int k = f.child_count;
        int i = 0;
        // A value equal to a bound belongs to the part above it: with one bound at 0.5, an x of
        // 0.5 picks child 1. The last child has no upper bound to test, so the loop stops there at
        // the latest.
        while (i < k - 1 && x[0] >= n[f.bounds + i])
            ++i;
        // The first and last parts have no bound on their outer side, so the domain's own limits
        // take its place.
        double low = i == 0 ? n[f.domain] : n[f.bounds + i - 1];
        double high = i == k - 1 ? n[f.domain + 1] : n[f.bounds + i];
        // Maps the part onto the child's input through its /Encode pair: x = 0.75 in a part from
        // 0.5 to 1 with the pair 0 1 gives 0.5. An empty part gives the pair's first value.
        double t = interpolate(x[0], low, high, n[f.encode + 2 * i], n[f.encode + 2 * i + 1]);
        int result = evaluate(prepared, static_cast<int>(n[f.children + i]), &t, out, steps,
                              fault, depth + 1);
        if (result != PDF_FUNCTION_OK)
            return result;
        break;
    }
    default: {
        int result = pdf_program_run(prepared.programs[index], x, f.inputs, out, f.outputs,
                                     steps, fault);
        if (result != PDF_FUNCTION_OK)
            return result;
        break;
    }
    }
    // Runs after every type, so a stitched result is clipped first to the child's range, if it has
    // one, and then to the parent's.
    if (f.has_range)
        for (int j = 0; j < f.outputs; ++j)
            out[j] = clip(out[j], n[f.range + 2 * j], n[f.range + 2 * j + 1]);
    return PDF_FUNCTION_OK;
}

}  // namespace

// Must succeed before pdf_functions_evaluate is called with `prepared`. `inputs` and `outputs` are
// what the caller will pass to the root and expect from it, and the root must have exactly those
// counts.
int pdf_functions_prepare(const PdfFunctionSet& set, int root, int inputs, int outputs,
                          PdfFunctions& prepared, char* fault)
{
    // Drops programs from an earlier use first, so that a reused `prepared` keeps none of them,
    // whichever check fails below.
    for (PdfProgram& program : prepared.programs)
        program = PdfProgram();
    prepared.set = set;
    prepared.root = root;
    if (fault != nullptr)
        fault[0] = '\0';
    if (set.count < 1 || set.count > PDF_MAX_FUNCTIONS || set.functions == nullptr)
        return fail(fault, PDF_FUNCTION_UNREAD, "a function set of a bad size");
    // Done for the whole pool before any function is looked at, so the later comparisons and casts
    // do not meet a NaN or an infinity.
    for (size_t i = 0; i < set.number_count; ++i)
        if (!std::isfinite(set.numbers[i]))
            return fail(fault, PDF_FUNCTION_UNREAD, "a function with a number out of range");
    // The empty braces set every mark to 0, which check_function reads as not seen yet.
    CheckState state{set, prepared, {}, {}, fault};
    int result = check_function(state, root, inputs, outputs, 1);
    if (result != PDF_FUNCTION_OK) {
        // Functions checked before the failure may already have compiled programs; these are
        // released, so a failed set leaves none behind.
        for (PdfProgram& program : prepared.programs)
            program = PdfProgram();
    }
    return result;
}

// `in` and `out` must have room for the root's inputs and outputs. `steps` goes down by the work
// done and is not reset, so a caller can spread one budget over many calls. After a failure `out`
// may be partly written.
int pdf_functions_evaluate(const PdfFunctions& prepared, const double* in, double* out,
                           long long& steps, char* fault)
{
    return evaluate(prepared, prepared.root, in, out, steps, fault, 1);
}
