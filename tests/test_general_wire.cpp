// The general reader's records on the channel (general/general_wire.cpp):
// each record comes back as it went, blocks and all, through a socket pair;
// frames and fields that break their limits are refused before anything
// is obtained for them, and a block that cannot be had skips its frame.
#include "general/general_wire.h"

#include "platform/heap.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A socket pair, closed when it goes.
struct Pair {
    // The ends start at -1 so that the destructor closes only what was really opened. A test that
    // closes an end early sets it back to -1 for the same reason.
    int ends[2] = {-1, -1};
    // A constructor cannot hold a fatal ASSERT, which returns from its function, so a failed
    // socketpair is only recorded here.
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~Pair()
    {
        for (int end : ends)
            if (end >= 0)
                close(end);
    }
};

// The block holds exactly the string's bytes with no terminator, and its owner must release it
// through the heap. A literal with a zero byte inside has to come as std::string(text, length), as
// a plain literal would be cut at the zero.
unsigned char* heap_copy(const std::string& bytes)
{
    unsigned char* block = static_cast<unsigned char*>(heap_alloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

char* heap_text(const char* text)
{
    // The added 1 carries the terminator into the block: "/FlateDecode" has 12 characters and
    // takes 13 bytes, so the copy can be compared as C text.
    return reinterpret_cast<char*>(heap_copy(std::string(text, std::strlen(text) + 1)));
}

// A null block reads as an empty string, so a missing block shows up as a mismatch and not as a
// crash. Null and empty look alike here, so a test that needs null compares the pointer itself.
std::string block_of(const unsigned char* block, std::size_t size)
{
    return block != nullptr ? std::string(reinterpret_cast<const char*>(block), size) : "";
}

// Sends the frame on one end from a thread of its own (a large frame fills
// the socket's buffer before it is read) and reads it on the other.
template <class Write, class Read>
int round_trip(Write write, Read read, uint64_t block_limit = 1u << 30)
{
    Pair pair;
    std::thread sender([&] {
        WireOut out;
        wire_begin(out, WIRE_CONVERT);
        write(out);
        EXPECT_EQ(wire_send(out, pair.ends[0]), WIRE_OK);
    });
    WireIn in;
    int status = wire_receive(in, pair.ends[1], WIRE_MAX_FRAME, block_limit);
    // The single reads hand back no status to this code. A failure inside them surfaces at
    // wire_end, which must therefore follow the last read.
    if (status == WIRE_OK) {
        read(in);
        status = wire_end(in);
    }
    // The thread uses pair and write by reference, so it has to finish before they go out of
    // scope. Destroying a std::thread that is still joinable would also end the whole program.
    sender.join();
    return status;
}

// The values are mostly distinct from their neighbours, so two fields swapped on the way tend to
// show as a mismatch in expect_same_image.
GeneralImage sample_image()
{
    GeneralImage image;
    image.object_number = 12;
    image.generation = 3;
    // This is above 2147483647, the largest 32-bit int, so the width survives only if it travels
    // as a 64-bit number.
    image.width = 4000000000LL;
    image.height = 7;
    image.bits = 16;
    image.image_mask = true;
    std::strcpy(image.colour_space, "ICCBased");
    std::strcpy(image.base_space, "DeviceRGB");
    image.family = GENERAL_COLOUR_RGB;
    image.indexed = true;
    image.components = 3;
    std::strcpy(image.filters, "FlateDecode DCTDecode");
    image.kind = GENERAL_KIND_JPEG;
    image.x_ppi = 299.5;
    image.y_ppi = -1.25;
    image.mask_kind = GENERAL_MASK_STENCIL;
    image.mask_width = 9;
    image.mask_height = 11;
    image.mask_bits = 1;
    image.mask_coding = 2;
    image.inline_image = true;
    image.inline_number = 4;
    image.annotation = true;
    image.drawn = 6;
    return image;
}

// The checks are not fatal, so one run lists each field that differs. A field added to
// GeneralImage needs a line here and a value in sample_image, or its loss on the channel goes
// unnoticed.
void expect_same_image(const GeneralImage& got, const GeneralImage& sent)
{
    EXPECT_EQ(got.object_number, sent.object_number);
    EXPECT_EQ(got.generation, sent.generation);
    EXPECT_EQ(got.width, sent.width);
    EXPECT_EQ(got.height, sent.height);
    EXPECT_EQ(got.bits, sent.bits);
    EXPECT_EQ(got.image_mask, sent.image_mask);
    EXPECT_STREQ(got.colour_space, sent.colour_space);
    EXPECT_STREQ(got.base_space, sent.base_space);
    EXPECT_EQ(got.family, sent.family);
    EXPECT_EQ(got.indexed, sent.indexed);
    EXPECT_EQ(got.components, sent.components);
    EXPECT_STREQ(got.filters, sent.filters);
    EXPECT_EQ(got.kind, sent.kind);
    EXPECT_EQ(got.x_ppi, sent.x_ppi);
    EXPECT_EQ(got.y_ppi, sent.y_ppi);
    EXPECT_EQ(got.mask_kind, sent.mask_kind);
    EXPECT_EQ(got.mask_width, sent.mask_width);
    EXPECT_EQ(got.mask_height, sent.mask_height);
    EXPECT_EQ(got.mask_bits, sent.mask_bits);
    EXPECT_EQ(got.mask_coding, sent.mask_coding);
    EXPECT_EQ(got.inline_image, sent.inline_image);
    EXPECT_EQ(got.inline_number, sent.inline_number);
    EXPECT_EQ(got.annotation, sent.annotation);
    EXPECT_EQ(got.drawn, sent.drawn);
}

// Every field and block of every record comes back as it went; a large
// block (sent from where it lies) as well as small ones.
TEST(GeneralWire, EveryRecordComesBackAsItWent)
{
    // Taken before the first block is obtained, so that the comparison at the end covers the
    // blocks of both the sent and the received records.
    long live = heap_live_blocks();
    GeneralError error;
    error.code = GENERAL_IMAGE_DATA;
    std::strcpy(error.reason, "the data ends early");
    GeneralPage page;
    page.count = 2;
    // The heap gives raw memory, so both entries are assigned whole before anything reads them.
    // The second keeps its default values, which have to come back too.
    page.images = static_cast<GeneralImage*>(heap_alloc(2 * sizeof(GeneralImage)));
    page.images[0] = sample_image();
    page.images[1] = GeneralImage();
    page.inline_images = 5;
    page.forms_too_deep = 1;
    GeneralImageData data;
    data.facts = sample_image();
    std::string stored(300000, 'x');
    // A different last byte makes a tail that was lost, repeated or shifted visible among 300000
    // equal ones.
    stored[299999] = 'y';
    data.data = heap_copy(stored);
    data.size = stored.size();
    data.filter_text = heap_text("/FlateDecode");
    data.parms_text = heap_text("<< /Predictor 12 >>");
    data.palette = heap_copy("\x01\x02\x03");
    data.palette_size = 3;
    data.palette_high = 0;
    data.decode[0] = 1;
    data.decode[1] = 0;
    data.decode_count = 2;
    // A negative value checks that the sign survives the trip through the 8-byte numbers of the
    // frame.
    data.ccitt_k = -1;
    data.ccitt_columns = 2480;
    data.ccitt_rows = 3508;
    data.ccitt_black_is_1 = true;
    data.ccitt_byte_align = true;
    data.ccitt_end_of_line = true;
    data.ccitt_end_of_block = false;
    data.ccitt_damaged_rows = 4;
    data.jbig2_globals = heap_copy("globals");
    data.jbig2_globals_size = 7;
    data.mask_data = heap_copy("mask");
    data.mask_size = 4;
    // mask_parms_text is left unset beside this one, so the record carries both a text that is
    // there and one that is not.
    data.mask_filter_text = heap_text("/RunLengthDecode");
    data.mask_decode[0] = 1;
    data.mask_decode_count = 2;
    data.matte[2] = 0.5;
    data.matte_count = 3;
    // The last of eight entries is set together with the full count of 8. That is the highest
    // count the record accepts, as a count of 9 is refused in a later test.
    data.color_key[7] = 255;
    data.color_key_count = 8;
    data.profile = heap_copy("icc profile");
    data.profile_size = 11;
    data.profile_state = GENERAL_PROFILE_CARRIED;
    data.space = GENERAL_SPACE_DEVICEN;
    data.space_components = 2;
    data.tint_special = GENERAL_TINT_NONE;
    data.alternate_family = GENERAL_COLOUR_CMYK;
    data.alternate_lab = true;
    // 0.8249 has no exact binary form, so the equality check afterwards holds only if the double
    // arrives without rounding.
    data.lab_white[2] = 0.8249;
    data.lab_range[3] = 127;
    data.functions = static_cast<PdfFunction*>(heap_alloc(2 * sizeof(PdfFunction)));
    data.functions[0] = PdfFunction();
    data.functions[1] = PdfFunction();
    data.functions[1].type = PDF_FUNCTION_CALCULATOR;
    // The count matches the text "{ 1 add }" placed in function_bytes below, which is nine
    // characters long. The first function keeps its defaults and claims nothing here.
    data.functions[1].byte_count = 9;
    data.function_count = 2;
    data.function_numbers = static_cast<double*>(heap_alloc(3 * sizeof(double)));
    data.function_numbers[0] = 0;
    data.function_numbers[1] = 1;
    data.function_numbers[2] = 0.25;
    data.function_number_count = 3;
    data.function_bytes = heap_copy("{ 1 add }");
    data.function_byte_count = 9;
    GeneralPicture picture;
    picture.form = GENERAL_PICTURE_SAMPLES;
    picture.bytes = heap_copy("\x10\x20\x30\x40");
    // The sizes agree with each other: 2 pixels of 1 channel at 8 bits make rows of 2 bytes, and 2
    // rows make 4. The alpha has one byte for each of the 2 by 2 pixels.
    picture.size = 4;
    picture.width = 2;
    picture.height = 2;
    picture.channels = 1;
    picture.depth = 8;
    picture.row_bytes = 2;
    picture.from_cmyk = true;
    picture.rows_decoded = 1;
    // The length is given because the third byte is zero; without it the string would stop after
    // two bytes.
    picture.alpha = heap_copy(std::string("\xFF\x80\x00\x7F", 4));
    picture.alpha_size = 4;
    picture.mask_kind = GENERAL_MASK_SMASK;
    picture.mask_unread = true;
    picture.profile = heap_copy("profile");
    picture.profile_size = 7;
    picture.profile_state = GENERAL_PROFILE_CARRIED;
    GeneralOutlines outlines;
    outlines.count = 2;
    outlines.entries = static_cast<GeneralOutline*>(heap_alloc_zeroed(2 * sizeof(GeneralOutline)));
    outlines.entries[0] = GeneralOutline();
    outlines.entries[0].title = heap_copy(std::string("\xFE\xFF\x00\x41", 4));
    outlines.entries[0].title_size = 4;
    outlines.entries[0].page_index = 3;
    outlines.entries[1] = GeneralOutline();
    // This entry has no title, so an absent block has to come back as null between the fields
    // around it.
    outlines.entries[1].depth = 2;

    GeneralError error_back;
    GeneralPage page_back;
    GeneralImageData data_back;
    GeneralPicture picture_back;
    GeneralOutlines outlines_back;
    // All five records share one frame, and the reads must follow the order of the writes, since
    // each record begins where the one before it ended. The check is fatal because the code below
    // indexes lists that exist only after a complete reading.
    ASSERT_EQ(round_trip(
                  [&](WireOut& out) {
                      wire_error(out, error);
                      wire_page(out, page);
                      wire_image_data(out, data);
                      wire_picture(out, picture);
                      wire_outlines(out, outlines);
                  },
                  [&](WireIn& in) {
                      wire_error(in, error_back);
                      wire_page(in, page_back);
                      wire_image_data(in, data_back);
                      wire_picture(in, picture_back);
                      wire_outlines(in, outlines_back);
                  }),
              WIRE_OK);
    EXPECT_EQ(error_back.code, error.code);
    EXPECT_STREQ(error_back.reason, error.reason);
    // Fatal, as the next lines index two entries. The same holds for the function, number and
    // outline counts further down.
    ASSERT_EQ(page_back.count, 2);
    expect_same_image(page_back.images[0], page.images[0]);
    expect_same_image(page_back.images[1], page.images[1]);
    EXPECT_EQ(page_back.inline_images, 5);
    EXPECT_EQ(page_back.forms_too_deep, 1);
    expect_same_image(data_back.facts, data.facts);
    EXPECT_EQ(block_of(data_back.data, data_back.size), stored);
    EXPECT_STREQ(data_back.filter_text, "/FlateDecode");
    EXPECT_STREQ(data_back.parms_text, "<< /Predictor 12 >>");
    EXPECT_EQ(block_of(data_back.palette, data_back.palette_size), "\x01\x02\x03");
    EXPECT_EQ(data_back.palette_high, 0);
    EXPECT_EQ(data_back.decode[0], 1);
    EXPECT_EQ(data_back.decode[1], 0);
    EXPECT_EQ(data_back.decode_count, 2);
    EXPECT_EQ(data_back.ccitt_k, -1);
    EXPECT_EQ(data_back.ccitt_columns, 2480);
    EXPECT_EQ(data_back.ccitt_rows, 3508);
    EXPECT_TRUE(data_back.ccitt_black_is_1);
    EXPECT_TRUE(data_back.ccitt_byte_align);
    EXPECT_TRUE(data_back.ccitt_end_of_line);
    EXPECT_FALSE(data_back.ccitt_end_of_block);
    EXPECT_EQ(data_back.ccitt_damaged_rows, 4);
    EXPECT_EQ(block_of(data_back.jbig2_globals, data_back.jbig2_globals_size), "globals");
    EXPECT_EQ(block_of(data_back.mask_data, data_back.mask_size), "mask");
    EXPECT_STREQ(data_back.mask_filter_text, "/RunLengthDecode");
    // The pointer is compared directly, because block_of or an empty text would hide the
    // difference between absent and empty.
    EXPECT_EQ(data_back.mask_parms_text, nullptr);
    EXPECT_EQ(data_back.mask_decode[0], 1);
    EXPECT_EQ(data_back.mask_decode_count, 2);
    EXPECT_EQ(data_back.matte[2], 0.5);
    EXPECT_EQ(data_back.matte_count, 3);
    EXPECT_EQ(data_back.color_key[7], 255);
    EXPECT_EQ(data_back.color_key_count, 8);
    EXPECT_EQ(block_of(data_back.profile, data_back.profile_size), "icc profile");
    EXPECT_EQ(data_back.profile_state, GENERAL_PROFILE_CARRIED);
    EXPECT_EQ(data_back.space, GENERAL_SPACE_DEVICEN);
    EXPECT_EQ(data_back.space_components, 2);
    EXPECT_EQ(data_back.tint_special, GENERAL_TINT_NONE);
    EXPECT_EQ(data_back.alternate_family, GENERAL_COLOUR_CMYK);
    EXPECT_TRUE(data_back.alternate_lab);
    EXPECT_EQ(data_back.lab_white[2], 0.8249);
    EXPECT_EQ(data_back.lab_range[3], 127);
    ASSERT_EQ(data_back.function_count, 2);
    EXPECT_EQ(data_back.functions[1].type, PDF_FUNCTION_CALCULATOR);
    EXPECT_EQ(data_back.functions[1].byte_count, 9u);
    ASSERT_EQ(data_back.function_number_count, 3u);
    EXPECT_EQ(data_back.function_numbers[2], 0.25);
    EXPECT_EQ(block_of(data_back.function_bytes, data_back.function_byte_count), "{ 1 add }");
    EXPECT_EQ(picture_back.form, GENERAL_PICTURE_SAMPLES);
    EXPECT_EQ(block_of(picture_back.bytes, picture_back.size), "\x10\x20\x30\x40");
    EXPECT_EQ(picture_back.width, 2);
    EXPECT_EQ(picture_back.height, 2);
    EXPECT_EQ(picture_back.channels, 1);
    EXPECT_EQ(picture_back.depth, 8);
    EXPECT_EQ(picture_back.row_bytes, 2u);
    EXPECT_TRUE(picture_back.from_cmyk);
    EXPECT_EQ(picture_back.rows_decoded, 1);
    EXPECT_EQ(block_of(picture_back.alpha, picture_back.alpha_size), std::string("\xFF\x80\x00\x7F", 4));
    EXPECT_EQ(picture_back.mask_kind, GENERAL_MASK_SMASK);
    EXPECT_TRUE(picture_back.mask_unread);
    EXPECT_EQ(block_of(picture_back.profile, picture_back.profile_size), "profile");
    EXPECT_EQ(picture_back.profile_state, GENERAL_PROFILE_CARRIED);
    ASSERT_EQ(outlines_back.count, 2);
    EXPECT_EQ(block_of(outlines_back.entries[0].title, outlines_back.entries[0].title_size),
              std::string("\xFE\xFF\x00\x41", 4));
    EXPECT_EQ(outlines_back.entries[0].page_index, 3);
    EXPECT_EQ(outlines_back.entries[1].title, nullptr);
    EXPECT_EQ(outlines_back.entries[1].depth, 2);
    // The received records own blocks of their own, separate from those sent, so both sides are
    // released.
    for (GeneralPage* each : {&page, &page_back})
        general_free_page(*each);
    for (GeneralImageData* each : {&data, &data_back})
        general_free_image_data(*each);
    for (GeneralPicture* each : {&picture, &picture_back})
        general_free_picture(*each);
    for (GeneralOutlines* each : {&outlines, &outlines_back})
        general_free_outlines(*each);
    EXPECT_EQ(heap_live_blocks(), live);
}

// Writes raw 8-byte numbers as a frame of `kind` whose header says
// `declared` payload bytes, then closes the end.
void send_raw(int fd, uint64_t kind, uint64_t declared, const std::vector<uint64_t>& fields)
{
    std::vector<uint64_t> frame = {kind, declared};
    frame.insert(frame.end(), fields.begin(), fields.end());
    // The frames are at most a few dozen bytes to about a hundred, so one write is expected to
    // take them whole. A failure here returns from this helper only, not from the test that called
    // it.
    ASSERT_EQ(write(fd, frame.data(), frame.size() * 8), static_cast<ssize_t>(frame.size() * 8));
}

// What the reading side answers for frames that break the rules, with
// nothing obtained for them and nothing left behind.
TEST(GeneralWire, FramesThatBreakTheirLimitsAreRefused)
{
    // The low 32 bits of 2^40 are all zero, so a length cut down to 32 bits would pass for an
    // empty block. The 2^33 in the row for an int out of its range would turn into 0 in the same
    // way.
    const uint64_t huge = 1ULL << 40;
    struct Row {
        const char* what;
        uint64_t kind;
        int64_t declared;  // -1: the fields' own size
        std::vector<uint64_t> fields;
        int header;        // wire_receive's answer
        // Each row aims at one limit. A block of 1000 is under the caller's 1024, but its frame
        // declares 72 bytes and the nine numbers use them all. A block of 4096 fits its frame,
        // where 4176 less 72 leaves 4104, so there the caller's limit has to refuse it.
        int read;          // the picture's reading, when the header passed
    } rows[] = {
        {"a kind that is none", 99, -1, {}, WIRE_MALFORMED, 0},
        {"a payload over the frame limit", WIRE_CONVERT, static_cast<int64_t>(WIRE_MAX_FRAME + 1),
         {}, WIRE_MALFORMED, 0},
        // form, width, height, channels, depth, row bytes, cmyk, rows, block
        {"a block longer than the frame", WIRE_CONVERT, -1, {4, 1, 1, 1, 8, 1, 0, 1, 1000},
         WIRE_OK, WIRE_MALFORMED},
        {"a block over the caller's limit", WIRE_CONVERT, 80 + 4096,
         {4, 1, 1, 1, 8, 1, 0, 1, 4096}, WIRE_OK, WIRE_MALFORMED},
        {"a block of 2^40 bytes", WIRE_CONVERT, -1, {4, 1, 1, 1, 8, 1, 0, 1, huge}, WIRE_OK,
         WIRE_MALFORMED},
        {"an int out of its range", WIRE_CONVERT, -1, {1ULL << 33, 1, 1, 1, 8, 1, 0, 1, 0},
         WIRE_OK, WIRE_MALFORMED},
        {"a frame cut short", WIRE_CONVERT, 200, {4, 1, 1}, WIRE_OK, WIRE_BROKEN},
        {"bytes left after the record", WIRE_CONVERT, -1, {4, 1, 1, 1, 8, 1, 0, 1, 0, 7}, WIRE_OK,
         WIRE_MALFORMED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        Pair pair;
        // A row with -1 declares just what it sends, for example nine fields as 72 bytes. The
        // other rows declare more than they send.
        uint64_t declared =
            row.declared < 0 ? row.fields.size() * 8 : static_cast<uint64_t>(row.declared);
        send_raw(pair.ends[0], row.kind, declared, row.fields);
        // Closing gives the reader an end of stream. The frame cut short promises 200 bytes and
        // sends 24, and with the end still open the reader would wait for the rest instead of
        // answering WIRE_BROKEN.
        close(pair.ends[0]);
        // Keeps Pair's destructor from closing the same number again, which by then could belong
        // to another descriptor.
        pair.ends[0] = -1;
        WireIn in;
        int header = wire_receive(in, pair.ends[1], WIRE_MAX_FRAME, 1024);
        EXPECT_EQ(header, row.header);
        if (header == WIRE_OK) {
            GeneralPicture picture;
            wire_picture(in, picture);
            EXPECT_EQ(wire_end(in), row.read);
            // A refused block leaves the pointer null, so the picture can still be handed to
            // general_free_picture.
            EXPECT_EQ(picture.bytes, nullptr);
            general_free_picture(picture);
        }
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// An array's count past its entries breaks the frame, so that no reader of
// the record walks off the array, and no block read before it stays.
TEST(GeneralWire, AnArraysCountPastItsEntriesIsRefused)
{
    // One pass for each of the four counts in the array below, with the others left at their
    // defaults, so that a single count is responsible for the refusal.
    for (int field = 0; field < 4; ++field) {
        SCOPED_TRACE(field);
        long live = heap_live_blocks();
        GeneralImageData data;
        // A real block goes along so that the reading has something to obtain, and the live count
        // at the end shows whether it was given back.
        data.data = heap_copy("stored");
        data.size = 6;
        int* counts[] = {&data.decode_count, &data.mask_decode_count, &data.matte_count,
                         &data.color_key_count};
        *counts[field] = 9;
        GeneralImageData back;
        // round_trip expects the sending to succeed, so the count of 9 goes out unchallenged and
        // the refusal is the reader's.
        EXPECT_EQ(round_trip([&](WireOut& out) { wire_image_data(out, data); },
                             [&](WireIn& in) { wire_image_data(in, back); }),
                  WIRE_MALFORMED);
        // The counts have to stay within bounds even in a refused record, since code that looks at
        // it afterwards may still loop over them.
        EXPECT_LE(back.decode_count, 8);
        EXPECT_LE(back.color_key_count, 8);
        general_free_image_data(back);
        general_free_image_data(data);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// Counts are held against the frame before a list is obtained: a page of
// a thousand million images in a frame of a few bytes.
TEST(GeneralWire, ACountLargerThanItsFrameIsRefused)
{
    long live = heap_live_blocks();
    Pair pair;
    // The count fits an int, so its range alone does not refuse it; it fails against the 16 bytes
    // left after it in a payload of 24. The sending end can stay open because all the declared
    // bytes are sent.
    send_raw(pair.ends[0], WIRE_READ_PAGE, 24, {1000000000, 0, 0});
    WireIn in;
    ASSERT_EQ(wire_receive(in, pair.ends[1], WIRE_MAX_FRAME, 1024), WIRE_OK);
    GeneralPage page;
    wire_page(in, page);
    EXPECT_EQ(wire_end(in), WIRE_MALFORMED);
    EXPECT_EQ(page.images, nullptr);
    // The page is not freed first, so this also shows that nothing was obtained for it.
    EXPECT_EQ(heap_live_blocks(), live);
}

// A block that cannot be had skips the rest of its frame, so that the next
// frame is read whole.
TEST(GeneralWire, ABlockThatCannotBeHadSkipsItsFrame)
{
    Pair pair;
    // Two frames that fit in the socket's buffer, sent before the reading.
    for (int frame = 0; frame < 2; ++frame) {
        GeneralPicture picture;
        picture.form = GENERAL_PICTURE_JPEG;
        picture.bytes = heap_copy(std::string(20000, 'j'));
        picture.size = 20000;
        WireOut out;
        wire_begin(out, WIRE_CONVERT);
        wire_picture(out, picture);
        // Sending happens on the reading thread, before any reading. Both frames, a little over
        // 40000 bytes together, must fit in the socket's buffer or this call would wait forever.
        EXPECT_EQ(wire_send(out, pair.ends[0]), WIRE_OK);
        // Freed only after the sending, because a WireOut may refer to a large block where it lies
        // instead of copying it.
        general_free_picture(picture);
    }
    // Counted after both sent pictures are gone, so only what the reading obtains can change it.
    long live = heap_live_blocks();
    WireIn in;
    ASSERT_EQ(wire_receive(in, pair.ends[1], WIRE_MAX_FRAME, 1u << 20), WIRE_OK);
    GeneralPicture picture;
    // The failure is set after wire_receive has taken the header and lifted straight after the
    // picture's reading, so it strikes the allocation of the block and nothing later.
    heap_fail_at(1);
    wire_picture(in, picture);
    heap_fail_at(0);
    // The answer differs from WIRE_MALFORMED: the frame itself was sound, and the channel can go
    // on being used.
    EXPECT_EQ(wire_end(in), WIRE_NO_MEMORY);
    EXPECT_EQ(picture.bytes, nullptr);
    EXPECT_EQ(heap_live_blocks(), live);
    WireIn next;
    // If any of the first frame's 20000 bytes were still unread, they would be taken for this
    // frame's header and the call would fail.
    ASSERT_EQ(wire_receive(next, pair.ends[1], WIRE_MAX_FRAME, 1u << 20), WIRE_OK);
    GeneralPicture whole;
    wire_picture(next, whole);
    EXPECT_EQ(wire_end(next), WIRE_OK);
    EXPECT_EQ(block_of(whole.bytes, whole.size), std::string(20000, 'j'));
    general_free_picture(whole);
}

}  // namespace
