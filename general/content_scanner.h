// The content scanner: the few operators of a page's (or a form's) decoded
// content that the general reader needs, found without building anything.
//
// The scanner moves a cursor over [begin, end) and never reads at or
// beyond `end`. It knows PDF's byte classes (white space, delimiters,
// regular bytes) and skips whole what it does not need: literal strings
// (escapes and nested brackets), hex strings, arrays, dictionaries (nested
// in any mix), comments. Of the operands before an operator it keeps the
// last six, each a number (an integer or a real, read without the locale,
// a run too long or too large for a double is not a number), a name (its
// bytes after the slash, #xx escapes still in) or "another operand"
// (a string, an array, a dictionary, true, false, null). Every operator
// counts against a limit the caller gives, so that one budget can bound
// all the content of a file.
//
// Only these are told: q, Q, cm with six numbers, Do and gs with a name, and an
// inline image BI ... ID ... EI with the span of its dictionary and of its
// data. No libqpdf here: the scanner is plain code over bytes (and a fuzz
// target of its own).
#ifndef VEXLOR_GENERAL_CONTENT_SCANNER_H
#define VEXLOR_GENERAL_CONTENT_SCANNER_H

#include <cstddef>

// What content_next found.
enum ContentEvent {
    CONTENT_END = 0,      // the bytes are read (or end inside an inline image)
    CONTENT_SAVE = 1,     // q
    CONTENT_RESTORE = 2,  // Q
    CONTENT_MATRIX = 3,   // cm after six numbers (in `matrix`)
    CONTENT_DRAW = 4,     // Do after a name (in `name`)
    CONTENT_INLINE = 5,   // an inline image (`inline_dict`, `inline_data`)
    CONTENT_BUDGET = 6,   // the operator count reached the limit
    CONTENT_STATE = 7,    // gs after a name (in `name`): a graphics state set
};

// A run of bytes [begin, end).
struct ContentSpan {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
};

enum ContentOperandType {
    CONTENT_OPERAND_NUMBER = 1,
    CONTENT_OPERAND_NAME = 2,
    CONTENT_OPERAND_OTHER = 3,
};

struct ContentOperand {
    int type = CONTENT_OPERAND_OTHER;
    double number = 0;   // for a number
    ContentSpan name;    // for a name: its bytes after the slash
};

// Operands kept before an operator: the last ones (cm needs six).
const int CONTENT_KEPT_OPERANDS = 6;

// The scanner's state: the cursor, the count and the last event's facts.
// A plain record the caller owns; content_start sets it up.
struct ContentScan {
    const unsigned char* at = nullptr;
    const unsigned char* end = nullptr;
    long long operators = 0;  // operators read so far (every operator)
    long long limit = 0;      // CONTENT_BUDGET once `operators` reaches it
    // The operands since the last operator: the last CONTENT_KEPT_OPERANDS
    // of them, oldest first, and how many there were in all.
    ContentOperand operands[CONTENT_KEPT_OPERANDS];
    int operand_count = 0;
    // The last event's facts.
    double matrix[6] = {};
    ContentSpan name;         // Do's or gs's name, after the slash, escapes still in
    ContentSpan inline_dict;  // the bytes between BI and ID
    ContentSpan inline_data;  // the data between ID's white space and EI
};

// Sets up `scan` over [begin, end), counting operators from `operators`
// (the file's count so far) up to `limit`.
void content_start(ContentScan& scan, const unsigned char* begin, const unsigned char* end,
                   long long operators, long long limit);

// Reads on to the next event the reader needs and fills its facts.
// Result: a ContentEvent. CONTENT_END and CONTENT_BUDGET end the scan
// (later calls answer the same). The end of an inline image's data is
// found so: with /L (or /Length) where it is followed by EI; else, with no
// filter and a size, colour space and depth that give the byte count (a
// device space, Indexed or an image mask), where that count ends if EI
// follows; for ASCIIHex or ASCII85 alone, after its end mark; else at the
// first EI that stands after white space, before white space, a delimiter
// or the end, and is followed by plain text (not binary bytes). An inline
// image whose EI is never found ends the scan.
int content_next(ContentScan& scan);

// Decodes a name's bytes (#xx escapes) into `out` (`capacity` bytes, the
// name gets a leading slash, NUL-ended). Result: its length, or -1 when it
// does not fit.
int content_name_text(ContentSpan name, char* out, int capacity);

#endif
