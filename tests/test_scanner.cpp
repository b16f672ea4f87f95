// Tests of the document buffer and the byte-scanning primitives.
//
// Every scanner runs over a copy of its input in a heap block of exactly the
// input's length, so the sanitizer build catches any read at or beyond the
// end. Cases are table rows looped under SCOPED_TRACE.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#ifdef __linux__
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "pdf/scanner.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "tests/support/snapshot_probe.h"

namespace {

// An exact-size copy of `text`.
struct Bytes {
    // The pointers given out by begin, end and at lead into this vector, so the object must
    // outlive them. That is why the tests keep it in a named local for the whole row.
    std::vector<Byte> storage;
    explicit Bytes(const std::string& text) : storage(text.begin(), text.end()) {}
    const Byte* begin() const { return storage.data(); }
    const Byte* end() const { return storage.data() + storage.size(); }
    const Byte* at(std::size_t offset) const { return storage.data() + offset; }
};

// The length is passed along because a string built from a plain pointer would stop at the first
// NUL. A NUL, "startxref" and a tab, for example, need a length of 11.
std::string with_nul(const char* text, std::size_t length)
{
    return std::string(text, length);
}

// ---- Byte classes ----------------------------------------------------------------

TEST(ByteClasses, EveryByteBelongsToItsClassesOnly)
{
    // The explicit length keeps the leading NUL in the set. The vertical tab, 0x0B, is absent, so
    // the loop expects it not to be white space.
    const std::string white("\x00\x09\x0A\x0C\x0D\x20", 6);
    const std::string delimiters = "()<>[]{}/%";
    // Going over all 256 values checks the refusals as well as the matches, so a byte wrongly
    // added to a class fails just as a missing one does.
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        Byte b = static_cast<Byte>(value);
        // std::string searches by char, so the value is converted the same way as the bytes in the
        // sets. Values from 128 up may turn negative here, which does no harm because none of them
        // is in either set.
        char c = static_cast<char>(value);
        EXPECT_EQ(is_white_space(b), white.find(c) != std::string::npos);
        EXPECT_EQ(is_delimiter(b), delimiters.find(c) != std::string::npos);
        EXPECT_EQ(is_line_end(b), value == 0x0A || value == 0x0D);
        EXPECT_EQ(is_digit(b), value >= '0' && value <= '9');
    }
}

// ---- load_document ---------------------------------------------------------------

std::string scratch_path(const char* name)
{
    // The same name gives the same path each time, so the rows of a table reuse one file, writing
    // it anew and removing it at the end of the row.
    return std::string(VEXLOR_BINARY_DIR) + "/scanner_test_" + name;
}

bool write_whole_file(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first in the condition so that the file is closed even after a short write.
    // Its own result counts too, because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

TEST(LoadDocument, ReadsFilesByteForByte)
{
    struct Row {
        const char* what;
        std::string content;
    };
    std::string all_bytes;
    for (int i = 0; i < 256; ++i)
        all_bytes += static_cast<char>(i);
    // The last row has 70005 bytes, and its end mark shows whether the tail arrived. The row with
    // every byte value would show a text-mode read, which could change CR LF or stop at 0x1A.
    const Row rows[] = {
        {"empty file gives an empty span", ""},
        {"one byte", "x"},
        {"every byte value, NUL and CR LF kept", all_bytes + "\r\n\x1a"},
        {"larger than one grow step", std::string(70000, 'q') + "%%EOF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = scratch_path("load.bin");
        ASSERT_TRUE(write_whole_file(path, row.content));
        // The count is taken before the inner scope opens. Inside it exactly one more block must
        // be live, even for the empty file, and after it the destructor must have given that block
        // back.
        long live = heap_live_blocks();
        {
            FileBytes file;
            ASSERT_EQ(load_document(path.c_str(), file), 0);
            // An empty file still gets a block, so data is not null and only the size tells that
            // there is nothing in it.
            ASSERT_NE(file.data, nullptr);
            EXPECT_FALSE(file.mapped());
            ASSERT_EQ(file.size, row.content.size());
            EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data), file.size), row.content);
            EXPECT_EQ(heap_live_blocks(), live + 1);
        }
        EXPECT_EQ(heap_live_blocks(), live);
        std::remove(path.c_str());
    }
}

TEST(LoadDocument, FailuresGiveTheirCodes)
{
    // One FileBytes serves all the failing calls, so each must leave it empty and own no block;
    // the count at the end of the test checks this.
    long live = heap_live_blocks();
    FileBytes file;

    EXPECT_EQ(load_document(scratch_path("does_not_exist.pdf").c_str(), file),
              LOAD_CANNOT_OPEN);
    EXPECT_EQ(load_document(VEXLOR_BINARY_DIR, file), LOAD_CANNOT_OPEN)
        << "a directory is not a readable file";
    EXPECT_TRUE(file.empty());

    std::string path = scratch_path("alloc.pdf");
    ASSERT_TRUE(write_whole_file(path, "%PDF-1.4\n"));
    // From here the next heap allocation fails, which the loader reports as a read failure
    // although the file itself opens. The check that follows is an EXPECT, which does not leave
    // the test, so the setting is switched off again whatever the answer.
    heap_fail_at(1);
    EXPECT_EQ(load_document(path.c_str(), file), LOAD_CANNOT_READ);
    heap_fail_at(0);
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(heap_live_blocks(), live);
    std::remove(path.c_str());
}

// ---- load_document: snapshots of large files (Linux) ---------------------------------
#ifdef __linux__

// A file just above the snapshot threshold whose bytes tell their own
// offset, so a byte from the wrong place or a zero shows.
std::string large_content(unsigned seed)
{
    // rewrite_bytes and the expected disk content of its row use the same length. Change all three
    // together, or the file would no longer be replaced byte for byte.
    std::string bytes(PLATFORM_SNAPSHOT_THRESHOLD + 12345, '\0');
    // The shifted term changes every 4096 bytes; without it the pattern would repeat every 256
    // bytes and all such blocks would look alike. With seed 7, byte 0 is 7, byte 1 is 138 and byte
    // 4096 is 8, so a block shown in the place of its neighbour is noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + (i >> 12) + seed) & 0xFF);
    return bytes;
}

// Runs `change` on `path` in a child process and waits for it. The child's
// open for writing or truncation waits in the kernel until this process
// has let its lease go. Result: the child's exit status (0: it did it).
int change_in_child(const std::string& path, int (*change)(const char* path))
{
    pid_t child = fork();
    // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
    // parent, so the child cannot print test output a second time.
    if (child == 0)
        _exit(change(path.c_str()));
    int status = 0;
    // A signal that arrives during the wait can end waitpid with EINTR; the loop then waits again,
    // so the child is finished before its status is read.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The change functions return 0 or 1, so 100 stands apart as a child that did not end by
    // exiting, for example one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

int truncate_to_zero(const char* path)
{
    // The result becomes the child's exit status, hence 0 for success. The file is cut through its
    // path, without being opened here.
    return truncate(path, 0) == 0 ? 0 : 1;
}

// Writes other bytes over the whole file, in place.
int rewrite_bytes(const char* path)
{
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return 1;
    // The file is opened without O_TRUNC and the new bytes are as many as the old, so its length
    // stays the same and only the content changes.
    std::string other(PLATFORM_SNAPSHOT_THRESHOLD + 12345, 'Z');
    bool ok = pwrite(fd, other.data(), other.size(), 0) == static_cast<ssize_t>(other.size());
    // close runs before ok is looked at, so the descriptor is released after a failed write too.
    return close(fd) == 0 && ok ? 0 : 1;
}

// Empties the file by opening it with O_TRUNC and writes a few bytes.
int reopen_truncating(const char* path)
{
    // The truncation is part of the open itself, so the old content is gone before the first
    // write.
    int fd = open(path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return 1;
    bool ok = write(fd, "new", 3) == 3;
    return close(fd) == 0 && ok ? 0 : 1;
}

// Whether the tests of a child changing a leased file can run: the system
// must let a snapshot be made in the build folder, and not under
// ThreadSanitizer, which holds an asynchronous signal back until the thread
// it reached calls a function it wraps. The lease-break signal may reach a thread that then makes no such
// call until the child is done (one in waitpid, one comparing bytes), and
// the child waits for the signal's handler: the break then waits out the
// kernel's lease-break time and the file changes under the mapping. The
// run test of the driver (DriverTest.LargeInputCutDuringTheRunWritesEveryPage)
// covers the handler under ThreadSanitizer instead.
const char* why_no_lease_tests()
{
#ifdef __SANITIZE_THREAD__
    return "ThreadSanitizer holds the lease-break signal back";
#endif
    return why_no_snapshot_in(VEXLOR_BINARY_DIR);
}

std::string file_on_disk(const std::string& path)
{
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file gets a text of its own, because an empty string is the expected content after
    // a truncation and the two must not be confused.
    if (f == nullptr)
        return "(missing)";
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

// A large file is held as a snapshot; another program truncating it or
// writing over it meanwhile changes the file on disk but not one byte the
// snapshot holds, and kills nothing, while a reader thread goes over the
// bytes the whole time.
TEST(LoadDocument, LargeFileKeepsItsBytesWhateverHappensToIt)
{
    // GTEST_SKIP returns from the test, so no scratch file has been written when it is skipped.
    if (const char* why = why_no_lease_tests())
        GTEST_SKIP() << why;
    struct Row {
        const char* what;
        int (*change)(const char* path);
        std::string on_disk;  // the file afterwards
    };
    const Row rows[] = {
        {"truncated to nothing", truncate_to_zero, ""},
        {"written over in place", rewrite_bytes,
         std::string(PLATFORM_SNAPSHOT_THRESHOLD + 12345, 'Z')},
        {"opened with O_TRUNC and written", reopen_truncating, "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = scratch_path("large.bin");
        std::string original = large_content(7);
        ASSERT_TRUE(write_whole_file(path, original));
        long live = heap_live_blocks();
        {
            FileBytes file;
            ASSERT_EQ(load_document(path.c_str(), file), 0);
            ASSERT_TRUE(file.mapped()) << "a file above the threshold is mapped";
            // State 1 is a snapshot that still reads the file's own pages; it must turn to 2, a
            // private copy, once the child changes the file.
            EXPECT_EQ(platform_snapshot_state(file.snapshot), 1);
            EXPECT_EQ(heap_live_blocks(), live) << "no heap block for a snapshot";
            ASSERT_EQ(file.size, original.size());

            // The reader compares every byte over and over until told to stop.
            std::atomic<bool> stop{false};
            // The reader thread adds to these counters while the test reads them, so they are
            // atomic.
            std::atomic<long> mismatches{0};
            std::atomic<long> passes{0};
            // The pointer is fetched once, before the change, and the reader uses it to the end.
            // The copy therefore has to appear at the same address; a snapshot that moved
            // elsewhere would leave the reader on stale memory.
            const unsigned char* data = file.data;
            std::thread reader([&] {
                while (!stop.load()) {
                    if (std::memcmp(data, original.data(), original.size()) != 0)
                        mismatches.fetch_add(1);
                    passes.fetch_add(1);
                }
            });
            // Until the join below, checks must not return from the test: destroying a std::thread
            // that is still joinable ends the program. That is why this is an EXPECT and not an
            // ASSERT.
            EXPECT_EQ(change_in_child(path, row.change), 0);
            // Stopping waits for at least two full comparisons, so that a mismatch count of zero
            // cannot come from a reader that hardly ran.
            while (passes.load() < 2) {
            }
            stop.store(true);
            reader.join();
            EXPECT_EQ(mismatches.load(), 0);
            EXPECT_EQ(platform_snapshot_state(file.snapshot), 2) << "the snapshot is a copy now";
            // The comparison is wrapped in EXPECT_TRUE so that a failure prints a short line
            // rather than the whole content of a large file. The disk check below does the same.
            EXPECT_TRUE(std::memcmp(file.data, original.data(), original.size()) == 0);
            EXPECT_TRUE(file_on_disk(path) == row.on_disk) << "the file itself did change";
        }
        EXPECT_EQ(heap_live_blocks(), live);
        std::remove(path.c_str());
    }
}

// Of two snapshots, only the one whose file is changed becomes a copy;
// the other still reads its file's pages, and both keep their bytes.
TEST(LoadDocument, OnlyTheChangedFilesSnapshotIsCopied)
{
    if (const char* why = why_no_lease_tests())
        GTEST_SKIP() << why;
    std::string first_path = scratch_path("first.bin");
    std::string second_path = scratch_path("second.bin");
    // With seeds 1 and 2 the two contents differ at every offset, so bytes taken from the wrong
    // file cannot pass the comparisons.
    std::string first = large_content(1);
    std::string second = large_content(2);
    ASSERT_TRUE(write_whole_file(first_path, first));
    ASSERT_TRUE(write_whole_file(second_path, second));
    {
        FileBytes one;
        FileBytes two;
        // Both snapshots are held at once before either file changes, so the notice of a change
        // has to be matched to the right one.
        ASSERT_EQ(load_document(first_path.c_str(), one), 0);
        ASSERT_EQ(load_document(second_path.c_str(), two), 0);
        ASSERT_TRUE(one.mapped());
        ASSERT_TRUE(two.mapped());
        EXPECT_EQ(change_in_child(second_path, truncate_to_zero), 0);
        // The first file was not touched, so its snapshot must still be at state 1 while the other
        // has gone to 2.
        EXPECT_EQ(platform_snapshot_state(one.snapshot), 1);
        EXPECT_EQ(platform_snapshot_state(two.snapshot), 2);
        EXPECT_TRUE(std::memcmp(one.data, first.data(), first.size()) == 0);
        EXPECT_TRUE(std::memcmp(two.data, second.data(), second.size()) == 0);

        // A move hands the snapshot on; the moved-from one is empty.
        FileBytes moved = std::move(one);
        // The first snapshot now belongs to the moved-to object alone, and the end of this scope
        // releases it. The open that follows depends on that release.
        EXPECT_TRUE(one.empty());
        EXPECT_TRUE(moved.mapped());
        EXPECT_TRUE(std::memcmp(moved.data, first.data(), first.size()) == 0);
    }
    // Every lease is let go with its snapshot: an open for writing that
    // would wait for one is refused at once (EWOULDBLOCK) with O_NONBLOCK.
    int fd = open(first_path.c_str(), O_WRONLY | O_NONBLOCK);
    // The file checked is the one whose snapshot stayed a mapping and was moved, so this also
    // shows that the lease followed the move and ended with its last owner.
    EXPECT_GE(fd, 0) << "the lease went with the snapshot";
    if (fd >= 0)
        close(fd);
    std::remove(first_path.c_str());
    std::remove(second_path.c_str());
}

// A large file that is open for writing somewhere (here: by this process),
// and a small one, are read into a heap block as before, byte for byte.
TEST(LoadDocument, FilesThatCannotBeLeasedAreRead)
{
    std::string path = scratch_path("written.bin");
    std::string original = large_content(3);
    ASSERT_TRUE(write_whole_file(path, original));
    // The descriptor stays open across the load, because Linux grants no read lease on a file that
    // is open for writing. The loader must then fall back to the heap although the size is above
    // the threshold.
    int writer = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // Both loads are measured against this one count, so the second finding exactly one extra
    // block also proves that the first block was freed.
    long live = heap_live_blocks();
    {
        FileBytes file;
        ASSERT_EQ(load_document(path.c_str(), file), 0);
        EXPECT_FALSE(file.mapped());
        EXPECT_EQ(heap_live_blocks(), live + 1);
        ASSERT_EQ(file.size, original.size());
        EXPECT_TRUE(std::memcmp(file.data, original.data(), original.size()) == 0);
    }
    close(writer);

    std::string small_path = scratch_path("small.bin");
    // One byte below the threshold is the largest size that must still be read into a heap block.
    std::string small(PLATFORM_SNAPSHOT_THRESHOLD - 1, 'x');
    ASSERT_TRUE(write_whole_file(small_path, small));
    {
        FileBytes file;
        ASSERT_EQ(load_document(small_path.c_str(), file), 0);
        EXPECT_FALSE(file.mapped()) << "below the threshold: a heap block";
        EXPECT_EQ(heap_live_blocks(), live + 1);
        // The size is compared first, so memcmp does not run past the end of a block that came out
        // shorter than expected.
        EXPECT_TRUE(file.size == small.size() && std::memcmp(file.data, small.data(), small.size()) == 0);
    }
    EXPECT_EQ(heap_live_blocks(), live);
    std::remove(path.c_str());
    std::remove(small_path.c_str());
}

#endif

// ---- find_keyword_backward ---------------------------------------------------------

TEST(FindKeywordBackward, AcceptsOnlyWholeUncommentedTokens)
{
    // The largest size_t value cannot be an offset into a row's text, so it is free to mean the
    // end of the document.
    const std::size_t AT_END = static_cast<std::size_t>(-1);
    struct Row {
        const char* what;
        std::string document;
        const char* keyword;
        std::size_t cursor;  // offset of the cursor on entry, AT_END for the end
        int result;            // 0 found, else the code
        std::size_t position;  // cursor offset afterwards
    };
    // A failed search leaves the cursor where it was, as in "Xstartxref" and a line feed, which
    // stays at 11. If a comment was passed, the cursor stays on its percent sign, as at 2 in the
    // commented row. "%%EOF" is found although it begins with a percent sign, and an empty keyword
    // has a code of its own, -13.
    const Row rows[] = {
        {"%%EOF as the last bytes, no line end", "startxref\n9\n%%EOF", "%%EOF", AT_END, 0, 12},
        {"%%EOF followed by a line end", "xx\n%%EOF\r\n", "%%EOF", AT_END, 0, 3},
        {"nearest of two occurrences", "startxref 1\nstartxref 2\n", "startxref", AT_END, 0, 12},
        {"match at the very start of the document", "startxref", "startxref", AT_END, 0, 0},
        {"line that begins with a percent sign is passed over", "startxref\n1\n% startxref\n2\n",
         "startxref", AT_END, 0, 0},
        {"percent glued to the keyword is no white space", "startxref\n1\n%startxref\n2\n",
         "startxref", AT_END, 0, 0},
        {"comment in the middle of a line", "startxref\nab % startxref\n", "startxref", AT_END, 0,
         0},
        {"CR ends the comment line", "%x\rstartxref\n", "startxref", AT_END, 0, 3},
        {"percent right after the match", "startxref%c\n", "startxref", AT_END, 0, 0},
        {"tab and NUL count as white space", with_nul("\x00startxref\t", 11), "startxref", AT_END,
         0, 1},
        {"high bytes around the match are ordinary", "\x80startxref\n", "startxref", AT_END,
         -14, 11},
        {"preceded by a letter", "Xstartxref\n", "startxref", AT_END, -14, 11},
        {"followed by a letter", "startxrefX\n", "startxref", AT_END, -14, 11},
        {"followed by an angle bracket", "startxref<\n", "startxref", AT_END, -14, 11},
        {"preceded by a vertical tab", "\x0bstartxref\n", "startxref", AT_END, -14, 11},
        {"only a commented occurrence: cursor left on its percent", "a\n% startxref\n", "startxref",
         AT_END, -14, 2},
        {"match must end at or before the cursor", "startxref\n", "startxref", 8, -14, 8},
        {"byte after the cursor is looked at: white space", "startxref\n", "startxref", 9, 0, 0},
        {"byte after the cursor is looked at: a letter", "startxrefX", "startxref", 9, -14, 9},
        {"span shorter than the keyword", "%%EO", "%%EOF", AT_END, -14, 4},
        {"empty document", "", "%%EOF", AT_END, -14, 0},
        {"empty keyword", "abc", "", AT_END, -13, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes doc(row.document);
        const Byte* cursor = row.cursor == AT_END ? doc.end() : doc.at(row.cursor);
        // The document's end is passed beside the cursor because the byte behind a match decides
        // whether it is a whole token. With the cursor at 9, "startxref" and a line feed matches,
        // but "startxrefX" does not.
        EXPECT_EQ(find_keyword_backward(doc.begin(), cursor, doc.end(), row.keyword), row.result);
        EXPECT_EQ(static_cast<std::size_t>(cursor - doc.begin()), row.position);
    }
}

// ---- read_number -----------------------------------------------------------------

TEST(ReadNumber, ValuesCodesAndCursor)
{
    struct Row {
        const char* what;
        std::string input;
        int value;
        int error;
        std::size_t cursor;  // offset afterwards
    };
    // In the first row the spaces, the comment and its line feed take offsets 0 to 5, the digits
    // are at 6 and 7, and the cursor stops on the solidus at 8. On failure the value is -1 and the
    // cursor rests on the first byte that is neither white space nor comment, or at the end if
    // there is none: " 12" gives 1.
    const Row rows[] = {
        {"white space, comment line, then 42 and a solidus", "  %c\n 42/", 42, 0, 8},
        {"leading zeros", "007 ", 7, 0, 3},
        {"ten zero digits", "0000000000 ", 0, 0, 10},
        {"single zero before a line feed", "0\n", 0, 0, 1},
        {"every delimiter ends the run: (", "5(", 5, 0, 1},
        {"every delimiter ends the run: )", "5)", 5, 0, 1},
        {"every delimiter ends the run: >", "5>", 5, 0, 1},
        {"every delimiter ends the run: ]", "5]", 5, 0, 1},
        {"every delimiter ends the run: }", "5}", 5, 0, 1},
        {"every delimiter ends the run: %", "5%", 5, 0, 1},
        {"NUL ends the run", with_nul("5\x00", 2), 5, 0, 1},
        {"only the first of two numbers", "1 2", 1, 0, 1},
        {"largest accepted value", "2147483647 ", 2147483647, 0, 10},
        {"largest value with leading zeros", "0002147483647 ", 2147483647, 0, 13},
        {"one over the largest value", "2147483648 ", -1, -14, 0},
        {"far too many digits", " 99999999999999999999 ", -1, -14, 1},
        {"empty span", "", -1, -9, 0},
        {"only white space", "  \r\n", -1, -10, 4},
        {"comment up to the end", " %42", -1, -10, 4},
        {"minus sign", "-1 ", -1, -11, 0},
        {"plus sign", "+1 ", -1, -11, 0},
        {"vertical tab is not white space", "\x0b" "5 ", -1, -11, 0},
        {"a letter after white space", "  R", -1, -11, 2},
        {"digit run up to the end", " 12", -1, -12, 1},
        {"digit run followed by a letter", "12a", -1, -13, 0},
        {"digit run followed by a vertical tab", "12\x0b", -1, -13, 0},
        {"digit run followed by a high byte", "12\x80", -1, -13, 0},
        {"digit run followed by a period", "1.5 ", -1, -13, 0},
        // The run and its follower are judged before its value.
        {"too large a run up to the end", " 99999999999", -1, -12, 1},
        {"one over the largest value up to the end", "2147483648", -1, -12, 0},
        {"too large a run followed by a letter", "99999999999x", -1, -13, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes input(row.input);
        const Byte* cursor = input.begin();
        // No row expects 99, so a call that leaves the code unset fails, also when it succeeds and
        // should have written 0.
        int code = 99;
        EXPECT_EQ(read_number(cursor, input.end(), code), row.value);
        EXPECT_EQ(code, row.error);
        EXPECT_EQ(static_cast<std::size_t>(cursor - input.begin()), row.cursor);
        // The form without a code answers the same value and cursor.
        const Byte* again = input.begin();
        EXPECT_EQ(read_number(again, input.end()), row.value);
        EXPECT_EQ(again, cursor);
    }
}

// ---- find_key --------------------------------------------------------------------

TEST(FindKey, FindsWholeKeysAtTokenStarts)
{
    const long NONE = -1;
    struct Row {
        const char* what;
        std::string span;
        const char* key;
        long offset;  // NONE for null
        int error;
    };
    // A key counts only at a token start and with an accepted byte behind it, so "/Kids" alone at
    // the end of the span is not found while "/Kids" and a space is. Running out gives -2, but -3
    // if the end falls inside a token being skipped. In "/A(x /Kids) /Kids 1" the string is
    // stepped over and the answer is 12.
    const Row rows[] = {
        {"key inside a string, then as a key", "/A (/Kids) /Kids [1 0 R]", "/Kids", 11, 0},
        {"longer name, number, key before a bracket", "/KidsX 1 /Kids[3 0 R]", "/Kids", 9, 0},
        {"tail of a longer name is no match", "/SubType /Type /Page", "/Type", 9, 0},
        {"key followed by a right parenthesis is no match", "/Kids) /Kids 1", "/Kids", 7, 0},
        {"string after a name is skipped as a string", "/A(x /Kids) /Kids 1", "/Kids", 12, 0},
        {"escaped parenthesis inside a string", "(a\\) /Kids) /Kids 1", "/Kids", 12, 0},
        {"nested parentheses inside a string", "(a(b)/Kids) /Kids 1", "/Kids", 12, 0},
        {"token after a string starts at its ')'", "(x)/Kids 1", "/Kids", 3, 0},
        {"key in a comment is passed over", "% /Kids\n/Kids 1", "/Kids", 8, 0},
        {"gap bytes before the key", "<<[{>>/Kids 1", "/Kids", 6, 0},
        {"hex string digits are tokens", "<2F4B696473> /Kids 1", "/Kids", 13, 0},
        {"key followed by every allowed byte: <", "/Kids<<", "/Kids", 0, 0},
        {"key followed by every allowed byte: /", "/Kids/X", "/Kids", 0, 0},
        {"key followed by every allowed byte: (", "/Kids(", "/Kids", 0, 0},
        {"key followed by every allowed byte: %", "/Kids%", "/Kids", 0, 0},
        {"key as the first byte of the span", "/Kids 1", "/Kids", 0, 0},
        {"exact fit: key and one byte after it", "/Kids ", "/Kids", 0, 0},
        {"key ending at the span end", "/Kids", "/Kids", NONE, -2},
        {"empty span", "", "/Kids", NONE, -2},
        {"runs out in a gap", "/A          ", "/Kids", NONE, -2},
        {"runs out in a comment", "/A %/Kids 1 0 R", "/Kids", NONE, -2},
        {"runs out in an unterminated string", "(abc /Kids 1", "/Kids", NONE, -2},
        {"runs out inside a skipped token", "/Abcdefghijkl", "/Kids", NONE, -3},
        {"empty key", "/Kids 1", "", NONE, -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes span(row.span);
        int code = 99;
        const Byte* found = find_key(row.key, span.begin(), span.end(), code);
        if (row.offset == NONE)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, span.at(static_cast<std::size_t>(row.offset)));
        EXPECT_EQ(code, row.error);
        EXPECT_EQ(find_key(row.key, span.begin(), span.end()), found);
    }
}

// ---- find_dict_end ---------------------------------------------------------------

TEST(FindDictEnd, FindsTheMatchingCloseToken)
{
    const long NONE = -1;
    struct Row {
        const char* what;
        std::string text;
        std::size_t start;
        long offset;  // NONE for null
    };
    // Nested dictionaries are counted: in the first nested row the ">>" at 14 closes the inner one
    // and the answer is 22. In "<< /ID <AB>>> x" the bracket at 10 ends the hex string, so the
    // token starts at 11. Unlike in find_key, a string glued to a name is not skipped as a string,
    // so a ">>" within it at 7 is taken as the end.
    const Row rows[] = {
        {"flat dictionary", "<< /A 1 >> x", 2, 8},
        {"start on the second byte of <<", "<< /A 1 >> x", 1, 8},
        {"start right after << with no space", "<</A 1>>\n", 2, 6},
        {"nested dictionary, then its own >>", "<< /A << /B 1 >> /C 2 >> x", 2, 22},
        {"nested without spaces", "<</A<</B 1>>/C 2>>\n", 2, 16},
        {"hex string then >>: the second of three brackets", "<< /ID <AB>>> x", 2, 11},
        {">> inside a string starting a token", "<< /A (>>) >> ", 2, 11},
        {"string glued to a name is part of the name's token", "<< /A(x>>) >> ", 2, 7},
        {">> inside a comment", "<< /A 1 % >>\n>> ", 2, 13},
        {"arrays and braces as separators", "<< /A [1 2]{3}>> ", 2, 14},
        {"second scan: the byte at start is taken as a token", "<<% >> ", 2, 4},
        {"four brackets after a nested dictionary", "<< /A << /B 1 >>>> ", 2, NONE},
        {"<< followed by < opens nothing, the next << does", "<< /A <<< /B 1 >> >> x", 2, 18},
        {"<< followed by > opens a dictionary", "<< /A <<>> >> x", 2, 11},
        {">> followed by ) closes", "<< /A 1>>) >> x", 2, 7},
        {"no >> at all", "<< /A 1 /B 2 ", 2, NONE},
        {">> as the last bytes has no follower", "<< /A 1 >>", 2, NONE},
        {"unterminated string", "<< /A (>> ", 2, NONE},
        {"empty span", "<<", 2, NONE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes text(row.text);
        // The scan starts inside the dictionary, so the opening token before start is already
        // accounted for. The closing token is passed before the opening one.
        const Byte* found = find_dict_end(text.at(row.start), text.end(), ">>", "<<");
        if (row.offset == NONE)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, text.at(static_cast<std::size_t>(row.offset)));
    }
}

// ---- grow_buffer -----------------------------------------------------------------

TEST(GrowBuffer, CopiesTheWholeBlockOrChangesNothing)
{
    long live = heap_live_blocks();
    Byte* begin = static_cast<Byte*>(heap_alloc(300));
    ASSERT_NE(begin, nullptr);
    Byte* end = begin + 300;
    for (int i = 0; i < 300; ++i)
        begin[i] = static_cast<Byte>(i * 7);

    heap_fail_at(1);
    Byte* old_begin = begin;
    EXPECT_EQ(grow_buffer(begin, end, GROW_STEP), BUFFER_CANNOT_GROW);
    heap_fail_at(0);
    EXPECT_EQ(begin, old_begin);
    EXPECT_EQ(end, old_begin + 300);
    EXPECT_EQ(heap_live_blocks(), live + 1);

    EXPECT_EQ(grow_buffer(begin, end, GROW_STEP), 0);
    ASSERT_EQ(end - begin, 300 + GROW_STEP);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(begin[i], static_cast<Byte>(i * 7)) << i;
    begin[300 + GROW_STEP - 1] = 1;  // the new capacity is writable
    EXPECT_EQ(heap_live_blocks(), live + 1);

    EXPECT_EQ(grow_buffer(begin, end, static_cast<std::size_t>(-1)), BUFFER_CANNOT_GROW)
        << "size overflow";
    EXPECT_EQ(end - begin, 300 + GROW_STEP);
    heap_free(begin);
    EXPECT_EQ(heap_live_blocks(), live);
}

// ---- Shared helpers --------------------------------------------------------------

TEST(SkipWhiteSpace, StopsOnSignificantBytes)
{
    struct Row {
        const char* what;
        std::string input;
        bool comments;
        int result;
        std::size_t cursor;
    };
    // The result is 1 on a significant byte, 0 at the end and -1 if the end falls inside a
    // comment. With comments off the percent sign is itself significant, so the cursor stops on it
    // at 1.
    const Row rows[] = {
        {"white space then a byte", " \t\r\n\fx", true, 1, 5},
        {"comment skipped", " %c\r\nx", true, 1, 5},
        {"comment kept when comments are off", " %c\nx", false, 1, 1},
        {"nothing to skip", "x", true, 1, 0},
        {"end among white space", "  ", true, 0, 2},
        {"empty span", "", false, 0, 0},
        {"end inside a comment", " %c", true, -1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes input(row.input);
        const Byte* cursor = input.begin();
        EXPECT_EQ(skip_white_space(cursor, input.end(), row.comments), row.result);
        EXPECT_EQ(static_cast<std::size_t>(cursor - input.begin()), row.cursor);
    }
}

// This is a prefix test, not a whole-word one: "trail" matches at the start of "trailer". Callers
// that need a complete token have to check the byte behind it themselves.
TEST(BytesEqual, NeedsAllBytesBeforeTheEnd)
{
    Bytes input("trailer");
    EXPECT_TRUE(bytes_equal(input.begin(), input.end(), "trailer"));
    EXPECT_TRUE(bytes_equal(input.begin(), input.end(), "trail"));
    // An empty text needs no bytes, so it matches even at the end of the span.
    EXPECT_TRUE(bytes_equal(input.end(), input.end(), ""));
    // From offset 1 only six bytes are left for a text of seven, so the answer has to be false
    // without a read beyond the block.
    EXPECT_FALSE(bytes_equal(input.at(1), input.end(), "trailer"));
    EXPECT_FALSE(bytes_equal(input.begin(), input.end(), "trailers"));
    EXPECT_FALSE(bytes_equal(input.begin(), input.end(), "Trailer"));
}

}  // namespace
