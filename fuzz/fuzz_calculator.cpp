// Fuzz target of the PostScript calculator of PDF functions
// (general/pdf_functions.h): its compiler and its interpreter.
//
// The input's first byte gives the inputs (1 to 4, its low two bits) and
// the outputs (1 to 4, the next two) of the program; its next four bytes
// are the input values (each byte / 255, as a tint); the rest is the
// program's text. A text that compiles is run with the budget of one
// evaluation. Every answer must be one of the codes the routines name, and
// no block may stay live.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "general/pdf_functions.h"

#include <cmath>
#include <cstring>

namespace {

const char TARGET[] = "fuzz_calculator";

int check(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const int inputs = 1 + (data[0] & 3);
    const int outputs = 1 + ((data[0] >> 2) & 3);
    double in[4];
    for (int i = 0; i < 4; ++i)
        in[i] = data[1 + i] / 255.0;
    char fault[PDF_FUNCTION_FAULT_CAPACITY];
    PdfProgram program;
    int compiled = pdf_program_compile(data + 5, size - 5, program, fault);
    if (compiled != PDF_FUNCTION_OK && compiled != PDF_FUNCTION_UNREAD &&
        compiled != PDF_FUNCTION_NO_MEMORY)
        return fuzzing::fuzz_failure(TARGET, "a compile code outside its set");
    if (compiled != PDF_FUNCTION_OK)
        return std::memchr(fault, '\0', sizeof fault) == nullptr
                   ? fuzzing::fuzz_failure(TARGET, "a fault text without its NUL")
                   : 0;
    double out[4];
    long long steps = PDF_MAX_EVALUATION_STEPS;
    int ran = pdf_program_run(program, in, inputs, out, outputs, steps, fault);
    if (ran != PDF_FUNCTION_OK && ran != PDF_FUNCTION_BUDGET && ran != PDF_FUNCTION_FAILED)
        return fuzzing::fuzz_failure(TARGET, "a run code outside its set");
    if (ran == PDF_FUNCTION_OK) {
        if (steps < 0)
            return fuzzing::fuzz_failure(TARGET, "a run past its budget that succeeded");
        for (int i = 0; i < outputs; ++i)
            if (!std::isfinite(out[i]))
                return fuzzing::fuzz_failure(TARGET, "an output that is no number");
    }
    return 0;
}

}  // namespace

int fuzz_calculator(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    int failed = check(data, size);
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_calculator)
