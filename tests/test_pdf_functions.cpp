// The function evaluator of general/pdf_functions.h: calculator programs
// compiled and run (each operator family, if and ifelse, the stack's
// bounds, the step budget, refused texts), and flattened sets of the
// four types checked and evaluated (interpolation between samples of
// several widths and inputs, stitching, exponential, and the sets the
// check refuses).
#include "general/pdf_functions.h"

#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The pointer borrows the string's own storage, so it holds only while that string lives
// unchanged. The length travels separately, which lets a program or table contain zero bytes.
const unsigned char* text_of(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Compiles and runs `program` on `in`, giving `outputs` values.
int run_program(const std::string& program, const std::vector<double>& in, int outputs,
                std::vector<double>& out, std::string& fault, long long steps = 10000)
{
    // Zero-filled so that it is a terminated, empty string even when neither call writes a reason;
    // `fault = text` below depends on that.
    char text[PDF_FUNCTION_FAULT_CAPACITY] = {};
    PdfProgram compiled;
    int result = pdf_program_compile(text_of(program), program.size(), compiled, text);
    // A text that does not compile is never run. Its code goes back as it is and `out` keeps what
    // the caller passed, so callers may read `out` only after PDF_FUNCTION_OK.
    if (result == PDF_FUNCTION_OK) {
        // No row expects -999, so an output the run leaves unwritten shows up as a mismatch
        // instead of passing as a plausible 0.
        out.assign(static_cast<size_t>(outputs), -999);
        result = pdf_program_run(compiled, in.data(), static_cast<int>(in.size()), out.data(),
                                 outputs, steps, text);
    }
    fault = text;
    return result;
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(PdfCalculator, ProgramsGiveTheirValues)
{
    // The size of `expected` is also the number of outputs asked of the program, and the size of
    // `in` the number of inputs placed on its stack.
    struct Row {
        const char* program;
        std::vector<double> in;
        std::vector<double> expected;
    };
    // Expected values stand in stack order, deepest first. In the row of two inputs, 0.25 0.5
    // becomes 0.25 0.5 0.625 after the average is taken from 1. `3 1 roll` gives 0.625 0.25 0.5,
    // the two subtractions and exchanges give 0.625 0.75 0.5, and `3 2 roll` brings 0.75 0.5
    // 0.625. Integer division truncates toward zero and `mod` takes the dividend's sign (-7 and 2
    // give -3 and -1), while `round` sends a half upward, so -2.5 gives -2.
    const std::vector<Row> rows = {
        {"{ }", {0.25}, {0.25}},
        {"{ 2 mul 1 add }", {0.25}, {1.5}},
        {"{ 1 exch sub }", {0.25}, {0.75}},
        {"{ 3 div }", {0.75}, {0.25}},
        {"{ neg abs sqrt }", {0.25}, {0.5}},
        {"{ 7 2 idiv 7 2 mod -7 2 idiv -7 2 mod }", {}, {3, 1, -3, -1}},
        {"{ 1.5 floor 1.5 ceiling -1.5 truncate 2.5 round -2.5 round }", {}, {1, 2, -1, 3, -2}},
        {"{ 90 sin 180 cos 1 1 atan 0 -1 atan }", {}, {1, -1, 45, 180}},
        {"{ 2 10 exp 100 log 1 ln 3.7 cvi 2 cvr }", {}, {1024, 2, 0, 3, 2}},
        // Relations, booleans and bits.
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.75}, {1}},
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.25}, {0}},
        {"{ dup 0.5 le { pop 9 } if }", {0.25}, {9}},
        {"{ dup 0.5 le { pop 9 } if }", {0.75}, {0.75}},
        {"{ 1 2 eq { 1 } { 0 } ifelse 1 1.0 eq { 1 } { 0 } ifelse 1 2 ne { 1 } { 0 } ifelse }",
         {}, {0, 1, 1}},
        {"{ 2 2 ge 1 2 lt and { 1 } { 0 } ifelse true false or not { 1 } { 0 } ifelse }", {}, {1, 0}},
        {"{ 12 10 and 12 10 or 12 10 xor 5 not 1 4 bitshift 256 -4 bitshift }", {},
         {8, 14, 6, -6, 16, 16}},
        // Nested procedures.
        {"{ dup 0.5 lt { dup 0.25 lt { pop 1 } { pop 2 } ifelse } { pop 3 } ifelse }", {0.3}, {2}},
        // The stack operators.
        {"{ 1 2 3 3 copy }", {}, {1, 2, 3, 1, 2, 3}},
        {"{ 1 2 3 2 index }", {}, {1, 2, 3, 1}},
        {"{ 1 2 3 3 1 roll }", {}, {3, 1, 2}},
        {"{ 1 2 3 3 -1 roll }", {}, {2, 3, 1}},
        {"{ 1 2 exch dup pop }", {}, {2, 1}},
        // Two inputs into three outputs: (1-a, 1-b, 1-(a+b)/2).
        {"{ 2 copy add 2 div 1 exch sub 3 1 roll 1 exch sub exch 1 exch sub exch 3 2 roll }",
         {0.25, 0.5}, {0.75, 0.5, 0.625}},
        // Comments, and numbers in their other forms.
        {"{ % a comment { with a brace\n .5 add -.25 add 1. add 1e1 add }", {0}, {11.25}},
        // Integer arithmetic past 32 bits turns real.
        {"{ 2147483647 1 add }", {}, {2147483648.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        std::vector<double> out;
        std::string fault;
        // ASSERT, not EXPECT: after a refusal `out` may be empty, and the loop below would read
        // past its end.
        ASSERT_EQ(run_program(row.program, row.in, static_cast<int>(row.expected.size()), out,
                              fault),
                  PDF_FUNCTION_OK)
            << fault;
        // The tolerance absorbs the rounding of `sin`, `atan`, `exp` and the like. Integer and
        // boolean results meet it only when they are right.
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_NEAR(out[i], row.expected[i], 1e-9) << i;
    }
}

TEST(PdfCalculator, BadProgramsAreRefusedWithTheirReason)
{
    // `fault` is a fragment to be found in the reason, not the whole of it, so the wording around
    // it can change without breaking a row.
    struct Row {
        std::string program;
        int outputs;
        int expected;
        const char* fault;
    };
    // Each program starts with the one input 0.5 on its stack. So the second `pop` of `pop pop`
    // finds nothing, `{ 1 }` has two values where three are asked for, and as many `dup`s as the
    // stack's limit end one value past it. The counts of 2147483647 are the largest 32-bit int,
    // where a bounds test that adds to the count would wrap. Both budget rows leave the stack as
    // they found it in every round, so only the steps can run out: 6000 rounds of `1 pop` are
    // 12000 words against the default budget of 10000.
    const std::vector<Row> rows = {
        {"", 1, PDF_FUNCTION_UNREAD, "no procedure"},
        {"1 2 add", 1, PDF_FUNCTION_UNREAD, "no procedure"},
        {"{ 1 2 add", 1, PDF_FUNCTION_UNREAD, "do not close"},
        {"{ 1 } 2", 1, PDF_FUNCTION_UNREAD, "text after"},
        {"{ 1 { 2 } repeat }", 1, PDF_FUNCTION_UNREAD, "no if or ifelse"},
        {"{ 1 { 2 } { 3 } if }", 1, PDF_FUNCTION_UNREAD, "no ifelse"},
        {"{ 0 1 2 { 1 } for }", 1, PDF_FUNCTION_UNREAD, "no if or ifelse"},
        {"{ 1 loop }", 1, PDF_FUNCTION_UNREAD, "the operator loop"},
        {"{ (text) }", 1, PDF_FUNCTION_UNREAD, "delimiter"},
        {"{ 16#FF }", 1, PDF_FUNCTION_UNREAD, "the operator 16#FF"},
        {"{" + repeated("{ ", 70) + repeated("} if ", 70) + "}", 1, PDF_FUNCTION_UNREAD,
         "nest too deep"},
        {"{" + std::string(PDF_MAX_PROGRAM_BYTES, ' ') + "}", 1, PDF_FUNCTION_UNREAD,
         "longer than 64 KiB"},
        // As they run.
        {"{ pop pop }", 1, PDF_FUNCTION_FAILED, "ran short"},
        {"{ " + repeated("dup ", PDF_MAX_CALCULATOR_STACK) + "}", 1, PDF_FUNCTION_FAILED,
         "overflowed"},
        {"{ 200 copy }", 1, PDF_FUNCTION_FAILED, "ran short"},
        {"{ 1 2147483647 index }", 1, PDF_FUNCTION_FAILED, "ran short"},
        {"{ 1 2147483647 copy }", 1, PDF_FUNCTION_FAILED, "ran short"},
        {"{ 1 2 2147483647 1 roll }", 1, PDF_FUNCTION_FAILED, "ran short"},
        {"{ 1 0 div }", 1, PDF_FUNCTION_FAILED, "divides by zero"},
        {"{ 1 0 idiv }", 1, PDF_FUNCTION_FAILED, "divides by zero"},
        {"{ 1.5 2 idiv }", 1, PDF_FUNCTION_FAILED, "wrong type"},
        {"{ true 1 add }", 1, PDF_FUNCTION_FAILED, "wrong type"},
        {"{ 1 { 2 } if }", 1, PDF_FUNCTION_FAILED, "wrong type"},
        {"{ -1 sqrt }", 1, PDF_FUNCTION_FAILED, "undefined"},
        {"{ 0 ln }", 1, PDF_FUNCTION_FAILED, "undefined"},
        {"{ 1 }", 3, PDF_FUNCTION_FAILED, "fewer values"},
        {"{ 1 2 lt }", 1, PDF_FUNCTION_FAILED, "wrong type"},
        // Straight-line programs past the budget of one evaluation.
        {"{ " + repeated("1 pop ", 6000) + "}", 1, PDF_FUNCTION_BUDGET, "step budget"},
        {"{ " + repeated("1 2 3 4 5 5 copy 5 3 roll pop pop pop pop pop pop pop pop pop pop ", 500) + "}", 1,
         PDF_FUNCTION_BUDGET, "step budget"},
    };
    for (const Row& row : rows) {
        // Some programs here run to tens of thousands of characters, so the trace shows only their
        // start.
        SCOPED_TRACE(row.program.substr(0, 60));
        std::vector<double> out;
        std::string fault;
        // EXPECT lets the remaining rows run after a mismatch; `out` is not read here, so a
        // refused program does no harm.
        EXPECT_EQ(run_program(row.program, {0.5}, row.outputs, out, fault), row.expected);
        EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
    }
}

// ---- Flattened sets ---------------------------------------------------------------

// A set under construction, its pools as vectors.
struct SetMaker {
    // A function's place in this vector is its number: stitching functions name their children by
    // it, and `evaluate` starts from number 0. The outermost function therefore has to be pushed
    // first.
    std::vector<PdfFunction> functions;
    // Every array of every function lies in this one pool, and functions keep offsets into it, not
    // pointers, so they stay valid when the vector grows and moves.
    std::vector<double> numbers;
    // Holds sample tables and program texts alike, found by `bytes_at` and `byte_count`.
    std::string bytes;

    // Returns the offset where the values begin, taken before they are appended. On an empty pool,
    // putting {0, 1} returns 0 and the next put returns 2.
    uint32_t put(const std::vector<double>& values)
    {
        uint32_t at = static_cast<uint32_t>(numbers.size());
        numbers.insert(numbers.end(), values.begin(), values.end());
        return at;
    }
    // The set only points into the vectors. Take the view after the last function, number and byte
    // have been added, and keep the maker alive and unchanged while it is in use.
    PdfFunctionSet view() const
    {
        PdfFunctionSet set;
        set.functions = functions.data();
        set.count = static_cast<int>(functions.size());
        set.numbers = numbers.data();
        set.number_count = numbers.size();
        set.bytes = reinterpret_cast<const unsigned char*>(bytes.data());
        set.byte_count = bytes.size();
        return set;
    }
};

// Builds a function but does not push it. It adds to the number and byte pools only, so it can be
// called inside `functions.push_back`.
PdfFunction sampled(SetMaker& m, const std::vector<double>& size, int outputs, int bits,
                    const std::string& table)
{
    PdfFunction f;
    f.type = PDF_FUNCTION_SAMPLED;
    f.inputs = static_cast<int>(size.size());
    f.outputs = outputs;
    std::vector<double> domain;
    std::vector<double> encode;
    for (double s : size) {
        domain.insert(domain.end(), {0, 1});
        // Encoding to 0 .. s-1 makes the inputs 0 and 1 fall exactly on the first and last sample.
        // With three samples, 0.75 becomes position 1.5, halfway between the second and third.
        encode.insert(encode.end(), {0, s - 1});
    }
    std::vector<double> range;
    for (int j = 0; j < outputs; ++j)
        range.insert(range.end(), {0, 1});
    f.domain = m.put(domain);
    f.has_range = true;
    f.range = m.put(range);
    // Sizes go in as doubles, since the set has a single pool for numbers.
    f.size = m.put(size);
    f.bits = bits;
    f.encode = m.put(encode);
    // Decode shares the range's offset because both are 0 1 for each output: the largest sample
    // value decodes to 1, so 0x33 of 0xFF gives 0.2.
    f.decode = f.range;
    // The offset has to be taken before the table is appended two lines down, or it would point
    // past the table.
    f.bytes_at = m.bytes.size();
    f.byte_count = table.size();
    m.bytes += table;
    return f;
}

// Each output is c0 + x^n * (c1 - c0). The output count comes from `c0`, so `c1` needs the same
// length. No range is given, so no output limits are set.
PdfFunction exponential(SetMaker& m, const std::vector<double>& c0, const std::vector<double>& c1,
                        double n)
{
    PdfFunction f;
    f.type = PDF_FUNCTION_EXPONENTIAL;
    f.inputs = 1;
    f.outputs = static_cast<int>(c0.size());
    f.domain = m.put({0, 1});
    f.c0 = m.put(c0);
    f.c1 = m.put(c1);
    f.exponent = n;
    return f;
}

int evaluate(const SetMaker& m, int inputs, int outputs, const std::vector<double>& in,
             std::vector<double>& out, std::string& fault)
{
    PdfFunctions prepared;
    char text[PDF_FUNCTION_FAULT_CAPACITY] = {};
    // The check comes first and its refusal is returned without evaluating, with `out` untouched.
    // `inputs` and `outputs` are what the caller needs, and a function with other counts is
    // refused.
    int result = pdf_functions_prepare(m.view(), 0, inputs, outputs, prepared, text);
    if (result == PDF_FUNCTION_OK) {
        out.assign(static_cast<size_t>(outputs), -999);
        long long steps = PDF_MAX_EVALUATION_STEPS;
        result = pdf_functions_evaluate(prepared, in.data(), out.data(), steps, text);
    }
    fault = text;
    return result;
}

TEST(PdfFunctionSets, EachTypeGivesItsValues)
{
    // The maker starts empty in each row and is filled in place afterwards, because the helpers
    // must put their arrays into the very pools the row will be viewed through.
    struct Row {
        const char* what;
        SetMaker maker;
        int inputs;
        int outputs;
        std::vector<double> in;
        std::vector<double> expected;
    };
    std::vector<Row> rows;
    {
        // Two samples of two outputs: black to (1, 0.2), halfway between.
        Row row{"sampled, 8 bits, between two samples", {}, 1, 2, {0.5}, {0.5, 0.1}};
        // The explicit length 4 is needed: a literal with zero bytes would otherwise end at the
        // first of them. The second sample is 0xFF 0x33, or 1 and 0.2, and half of each is 0.5 and
        // 0.1.
        row.maker.functions.push_back(
            sampled(row.maker, {2}, 2, 8, std::string("\x00\x00\xFF\x33", 4)));
        rows.push_back(std::move(row));
    }
    {
        // Three 12-bit samples (0, 0xFFF, 0x800): at 0.75 halfway between the last two.
        Row row{"sampled, 12 bits", {}, 1, 1, {0.75}, {(4095 + 2048) / 2.0 / 4095}};
        // Samples are packed high bits first with no gaps: 000 FFF 800 fills 36 bits and the last
        // four bits of the fifth byte are padding.
        row.maker.functions.push_back(
            sampled(row.maker, {3}, 1, 12, std::string("\x00\x0F\xFF\x80\x00", 5)));
        rows.push_back(std::move(row));
    }
    {
        // A 2 x 2 table of 4-bit samples, the first input varying fastest:
        // (0,0) 0, (1,0) 15, (0,1) 5, (1,1) 10; bilinear at (0.5, 0.5).
        Row row{"sampled, two inputs", {}, 2, 1, {0.5, 0.5}, {7.5 / 15}};
        // Each byte is one row of two samples, high half first. At the centre all four weigh a
        // quarter: (0 + 15 + 5 + 10) / 4 = 7.5 of 15.
        row.maker.functions.push_back(
            sampled(row.maker, {2, 2}, 1, 4, std::string("\x0F\x5A", 2)));
        rows.push_back(std::move(row));
    }
    {
        // The first input lies on its last sample, with no further one to interpolate toward. The
        // result has to be sample (1,0) alone, 15 of 15.
        Row row{"sampled, on a sample of two inputs", {}, 2, 1, {1, 0}, {1}};
        row.maker.functions.push_back(
            sampled(row.maker, {2, 2}, 1, 4, std::string("\x0F\x5A", 2)));
        rows.push_back(std::move(row));
    }
    {
        Row row{"exponential, N 2", {}, 1, 3, {0.5}, {0.25, 1, 0.625}};
        // With 0.5 squared = 0.25, the outputs are 0 + 0.25, 1 + 0, and 0.5 + 0.25 * 0.5 = 0.625.
        row.maker.functions.push_back(exponential(row.maker, {0, 1, 0.5}, {1, 1, 1}, 2));
        rows.push_back(std::move(row));
    }
    {
        // Black to red on [0 0.5), red to white on [0.5 1].
        Row row{"stitching", {}, 1, 3, {0.75}, {1, 0.5, 0.5}};
        PdfFunction f;
        f.type = PDF_FUNCTION_STITCHING;
        f.inputs = 1;
        f.outputs = 3;
        f.domain = row.maker.put({0, 1});
        f.child_count = 2;
        // These are the numbers the two exponentials get when pushed below, right after this
        // function takes number 0; changing the order of the pushes would change what is stitched.
        f.children = row.maker.put({1, 2});
        f.bounds = row.maker.put({0.5});
        // One pair for each child. The input 0.75 lies in the second part, where (0.75 - 0.5) /
        // 0.5 = 0.5 is handed to the red to white function, giving 1, 0.5, 0.5.
        f.encode = row.maker.put({0, 1, 0, 1});
        row.maker.functions.push_back(f);
        row.maker.functions.push_back(exponential(row.maker, {0, 0, 0}, {1, 0, 0}, 1));
        row.maker.functions.push_back(exponential(row.maker, {1, 0, 0}, {1, 1, 1}, 1));
        rows.push_back(std::move(row));
    }
    {
        // Inputs clipped to the domain, outputs to the range.
        Row row{"calculator, clipped", {}, 1, 1, {3}, {0.5}};
        // The input 3 is cut to 1 by the domain, doubled to 2 by the program, and cut to 0.5 by
        // the range.
        PdfFunction f;
        f.type = PDF_FUNCTION_CALCULATOR;
        f.inputs = 1;
        f.outputs = 1;
        f.domain = row.maker.put({0, 1});
        f.has_range = true;
        f.range = row.maker.put({0, 0.5});
        const std::string program = "{ 2 mul }";
        f.bytes_at = 0;
        f.byte_count = program.size();
        row.maker.bytes = program;
        row.maker.functions.push_back(f);
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> out;
        std::string fault;
        ASSERT_EQ(evaluate(row.maker, row.inputs, row.outputs, row.in, out, fault),
                  PDF_FUNCTION_OK)
            << fault;
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_NEAR(out[i], row.expected[i], 1e-9) << i;
    }
}

TEST(PdfFunctionSets, SetsTheCheckCannotTakeAreRefusedWithTheirReason)
{
    // No result code is kept, as every row is to be refused with PDF_FUNCTION_UNREAD. Each row is
    // otherwise well formed, so that the reason named is the one met.
    struct Row {
        const char* what;
        SetMaker maker;
        int inputs;
        int outputs;
        const char* fault;
    };
    std::vector<Row> rows;
    {
        Row row{"type 5", {}, 1, 1, "a function of type 5"};
        PdfFunction f = exponential(row.maker, {0}, {1}, 1);
        f.type = 5;
        row.maker.functions.push_back(f);
        rows.push_back(std::move(row));
    }
    {
        Row row{"outputs other than the space's", {}, 1, 4, "where 1 and 4 are needed"};
        row.maker.functions.push_back(exponential(row.maker, {0}, {1}, 1));
        rows.push_back(std::move(row));
    }
    {
        Row row{"a /Size too large", {}, 2, 1, "/Size is too large"};
        // The product is 10^10 samples, more than 32 bits can count. The one-byte table is short
        // as well, so this also shows that the size is judged first.
        row.maker.functions.push_back(sampled(row.maker, {100000, 100000}, 1, 8, "x"));
        rows.push_back(std::move(row));
    }
    {
        Row row{"short samples", {}, 1, 1, "samples are short"};
        // Four 16-bit samples need 8 bytes and only 3 are there.
        row.maker.functions.push_back(sampled(row.maker, {4}, 1, 16, "\x01\x02\x03"));
        rows.push_back(std::move(row));
    }
    {
        Row row{"bits per sample 7", {}, 1, 1, "/BitsPerSample"};
        // Two bytes would be enough for two 7-bit samples, so it is the width that is refused and
        // not the length.
        row.maker.functions.push_back(sampled(row.maker, {2}, 1, 7, "\xFF\xFF"));
        rows.push_back(std::move(row));
    }
    {
        Row row{"an array past the pool", {}, 1, 1, "without /C0 or /C1"};
        PdfFunction f = exponential(row.maker, {0}, {1}, 1);
        // The pool holds just four numbers here: two of the domain, one of `c0` and one of `c1`.
        f.c1 = 1000;
        row.maker.functions.push_back(f);
        rows.push_back(std::move(row));
    }
    {
        // A stitching function that holds itself.
        Row row{"a loop of functions", {}, 1, 1, "holds itself"};
        PdfFunction f;
        f.type = PDF_FUNCTION_STITCHING;
        f.inputs = 1;
        f.outputs = 1;
        f.domain = row.maker.put({0, 1});
        f.child_count = 1;
        // Child 0 is this function itself, the first one pushed.
        f.children = row.maker.put({0});
        // There is one bound fewer than there are children, so a single child has none and this
        // offset refers to nothing.
        f.bounds = 0;
        f.encode = row.maker.put({0, 1});
        row.maker.functions.push_back(f);
        rows.push_back(std::move(row));
    }
    {
        // Ten stitching functions, each holding the next.
        Row row{"nested too deep", {}, 1, 1, "nested too deep"};
        // Function i names i + 1 as its child, and number 10 is the exponential pushed after the
        // loop. The chain thus ends in a valid function, and its depth is the only ground for
        // refusal.
        for (int i = 0; i < 10; ++i) {
            PdfFunction f;
            f.type = PDF_FUNCTION_STITCHING;
            f.inputs = 1;
            f.outputs = 1;
            f.domain = row.maker.put({0, 1});
            f.child_count = 1;
            f.children = row.maker.put({static_cast<double>(i + 1)});
            f.encode = row.maker.put({0, 1});
            row.maker.functions.push_back(f);
        }
        row.maker.functions.push_back(exponential(row.maker, {0}, {1}, 1));
        rows.push_back(std::move(row));
    }
    {
        Row row{"a number that is none", {}, 1, 1, "out of range"};
        // NaN compares false with everything, so a test for "too small or too large" alone would
        // let it through.
        row.maker.functions.push_back(exponential(row.maker, {0}, {NAN}, 1));
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> out;
        std::string fault;
        // One input value is passed even to the row that declares two. That works only because the
        // refusal comes before any input is read.
        EXPECT_EQ(evaluate(row.maker, row.inputs, row.outputs, {0.5}, out, fault),
                  PDF_FUNCTION_UNREAD);
        EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
    }
}

// A program's blocks go back, after a success and after each failure.
TEST(PdfCalculator, CompiledProgramsLeaveNoBlockLive)
{
    // The count is compared with this starting value, not with zero, since other blocks may be
    // live already.
    long live = heap_live_blocks();
    // The three take different ways out: compiled and run, ended with a brace still open, and
    // refused at a word after an inner procedure had been read.
    for (const std::string program : {"{ 1 2 add }", "{ 1 2 add", "{ 1 { 2 } repeat }"}) {
        std::vector<double> out;
        std::string fault;
        // The result is ignored, as only the block count matters. The compiled program is local to
        // `run_program`, so it has been destroyed by the time the blocks are counted.
        run_program(program, {}, 1, out, fault);
    }
    EXPECT_EQ(heap_live_blocks(), live);
}

}  // namespace
