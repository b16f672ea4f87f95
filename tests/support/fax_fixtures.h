// Fax data for the general reader's tests: a small black-and-white bitmap,
// its group 4 code made by libtiff, a JBIG2 stream of it made by hand, and
// a TIFF file read back by libtiff. Builds with the general reader only
// (its tests link libtiff).
#ifndef VEXLOR_TESTS_SUPPORT_FAX_FIXTURES_H
#define VEXLOR_TESTS_SUPPORT_FAX_FIXTURES_H

#include "tests/support/test_files.h"

#include <tiffio.h>

#include <cstdint>
#include <string>

namespace fax_fixture {

// Writes a bitmap of `width` x `height` (rows of whole bytes, 1 = black)
// as a one-strip group 4 TIFF file (min-is-white) at `path`. Result: true
// when it was written.
inline bool write_group4_tiff(const std::string& path, const std::string& rows, int width,
                              int height)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    bool written = TIFFWriteEncodedStrip(tiff, 0, const_cast<char*>(rows.data()),
                                         static_cast<tmsize_t>(rows.size())) >= 0;
    TIFFClose(tiff);
    return written;
}

// The same bitmap encoded as group 4 fax data by libtiff: the strip's bytes.
inline std::string group4(const std::string& rows, int width, int height)
{
    std::string dir = fixture::make_scratch_dir("general-g4");
    std::string path = fixture::join_path(dir, "g4.tif");
    write_group4_tiff(path, rows, width, height);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::string raw(static_cast<size_t>(TIFFRawStripSize(tiff, 0)), '\0');
    TIFFReadRawStrip(tiff, 0, &raw[0], static_cast<tmsize_t>(raw.size()));
    TIFFClose(tiff);
    fixture::remove_tree(dir);
    return raw;
}

// The bitmap as libtiff codes it with `compression` (COMPRESSION_CCITTFAX3
// with `group3` its options: GROUP3OPT_2DENCODING, GROUP3OPT_FILLBITS; or
// COMPRESSION_CCITTFAX4, or COMPRESSION_CCITTRLE): the strip's bytes, as a
// PDF fax stream holds them (group 3 rows after end-of-line codes, as a
// TIFF has them).
inline std::string fax_strip(const std::string& rows, int width, int height, int compression,
                             uint32_t group3 = 0)
{
    std::string dir = fixture::make_scratch_dir("general-fax");
    std::string path = fixture::join_path(dir, "fax.tif");
    std::string raw;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff != nullptr) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        if (compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, group3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFWriteEncodedStrip(tiff, 0, const_cast<char*>(rows.data()),
                              static_cast<tmsize_t>(rows.size()));
        TIFFClose(tiff);
        tiff = TIFFOpen(path.c_str(), "r");
    }
    if (tiff != nullptr) {
        raw.assign(static_cast<size_t>(TIFFRawStripSize(tiff, 0)), '\0');
        TIFFReadRawStrip(tiff, 0, &raw[0], static_cast<tmsize_t>(raw.size()));
        TIFFClose(tiff);
    }
    fixture::remove_tree(dir);
    return raw;
}

// A bitmap of long runs, 1 = black: each row a white run, a black run and
// white to the end, of lengths that reach every kind of code (terminating,
// make-up, and the make-up codes past 1792 both colours share).
inline std::string long_runs_bitmap(int width, int height)
{
    int row_bytes = (width + 7) / 8;
    std::string rows(static_cast<size_t>(row_bytes * height), '\0');
    for (int y = 0; y < height; ++y) {
        int white = (y * 397 + 5) % (width / 2);
        int black = (y * 911 + 63) % (width - white);
        for (int x = white; x < white + black; ++x)
            rows[static_cast<size_t>(y * row_bytes + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
    return rows;
}

// A small asymmetric bitmap, 1 = black: a frame, a diagonal, a block.
inline std::string test_bitmap(int width, int height)
{
    int row_bytes = (width + 7) / 8;
    std::string rows(static_cast<size_t>(row_bytes * height), '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool black = x == 0 || y == 0 || x == width - 1 || x == y || (x > 20 && y > 12 && x < 30);
            if (black)
                rows[static_cast<size_t>(y * row_bytes + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        }
    }
    return rows;
}

inline void put32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// One JBIG2 segment of an embedded stream, on page 1, referring to none.
inline std::string segment(uint32_t number, int type, const std::string& data)
{
    std::string out;
    put32(out, number);
    out += static_cast<char>(type);
    out += '\0';  // no referred-to segments
    out += '\1';  // page 1
    put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

// An embedded JBIG2 stream of `rows` (as test_bitmap's, 1 = black): page
// information, one immediate lossless generic region coded with MMR (which
// is the group 4 code, so libtiff's fax data is its data), end of page.
inline std::string jbig2_mmr_page(const std::string& rows, int width, int height)
{
    std::string page_info;
    put32(page_info, static_cast<uint32_t>(width));
    put32(page_info, static_cast<uint32_t>(height));
    put32(page_info, 0);
    put32(page_info, 0);
    page_info += '\0';
    page_info += std::string(2, '\0');
    std::string region;
    put32(region, static_cast<uint32_t>(width));
    put32(region, static_cast<uint32_t>(height));
    put32(region, 0);
    put32(region, 0);
    region += '\0';  // combined by OR
    region += '\1';  // MMR
    region += group4(rows, width, height);
    return segment(0, 48, page_info) + segment(1, 39, region) + segment(2, 49, "");
}

// What libtiff reads of a one-strip TIFF file.
struct TiffFacts {
    bool opened = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t compression = 0;
    uint16_t photometric = 0;
    std::string raw;   // the strip as stored
    std::string rows;  // decoded: the bits as stored, read as `photometric` says
};

inline TiffFacts read_tiff(const std::string& bytes)
{
    std::string dir = fixture::make_scratch_dir("general-tiff");
    std::string path = fixture::join_path(dir, "out.tif");
    fixture::write_file(path, bytes);
    TiffFacts facts;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff != nullptr) {
        facts.opened = true;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &facts.height);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &facts.compression);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &facts.photometric);
        facts.raw.assign(static_cast<size_t>(TIFFRawStripSize(tiff, 0)), '\0');
        TIFFReadRawStrip(tiff, 0, &facts.raw[0], static_cast<tmsize_t>(facts.raw.size()));
        facts.rows.assign(static_cast<size_t>(TIFFScanlineSize(tiff)) * facts.height, '\0');
        TIFFReadEncodedStrip(tiff, 0, &facts.rows[0], static_cast<tmsize_t>(facts.rows.size()));
        TIFFClose(tiff);
    }
    fixture::remove_tree(dir);
    return facts;
}

}  // namespace fax_fixture

#endif
