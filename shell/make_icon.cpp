// Writes the program's icon file, shell/vexlor.ico, from the two pictures
// drawn below: a page holding a picture, with an arrow that takes the
// picture out of it. Both images use the 16 colours of the standard
// Windows palette, 4 bits per pixel, with a transparency mask.
//
//   make_icon OUT.ico         writes the icon file
//   make_icon --check FILE    exit status 0 when FILE holds exactly the
//                             bytes this tool writes, 1 otherwise
//
// The output depends only on this file, so the committed icon can be
// checked against it.
//
// Icon file layout: a 6-byte directory header (reserved 0, type 1, image
// count), one 16-byte entry per image (width, height, colour count,
// reserved, planes, bits per pixel, image size, image offset), then each
// image as a 40-byte bitmap information header whose height is twice the
// image height (picture and mask), the 16 palette entries (blue, green,
// red, 0), the pixels bottom row first with two pixels per byte, and the
// mask, one bit per pixel with 1 for transparent; every row of either
// part is padded to a multiple of 4 bytes. All fields are little-endian.
#include <cstdio>
#include <cstring>

// Palette letters of the pictures and the palette index each stands for;
// '.' is a transparent pixel (index 0 under a set mask bit).
struct PaletteLetter {
    char letter;
    int index;
};

static const PaletteLetter PALETTE_LETTERS[] = {
    {'k', 0},   // black
    {'m', 1},   // dark red
    {'G', 2},   // dark green
    {'n', 4},   // dark blue
    {'t', 6},   // dark cyan
    {'s', 7},   // light grey
    {'g', 8},   // dark grey
    {'r', 9},   // red
    {'l', 10},  // green
    {'y', 11},  // yellow
    {'b', 12},  // blue
    {'c', 14},  // cyan
    {'w', 15},  // white
};

// The standard 16-colour palette as red, green, blue.
static const unsigned char PALETTE_RGB[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

static const char* const PICTURE_32[32] = {
    "................................",
    "..kkkkkkkkkkkkkkk...............",
    "..kwwwwwwwwwwwwwkk..............",
    "..kwwwwwwwwwwwwwksk.............",
    "..kwwwwwwwwwwwwwkssk............",
    "..kwwwwwwwwwwwwwksssk...........",
    "..kwwwwwwwwwwwwwkssssk..........",
    "..kwwwwwwwwwwwwwkkkkkkk.........",
    "..kwwwwwwwwwwwwwwwwwwwk.........",
    "..kwwgggggggggggggwwwwk...n.....",
    "..kwwgcccccccccccgwwwwk...nn....",
    "..kwwgcccccccyyccgwwwwk...nbn...",
    "..kwwgccccccyyyycgnnnnnnnnnbbn..",
    "..kwwgccccccyyyycgnbbbbbbbbbbbn.",
    "..kwwgccccGccyyccgnbbbbbbbbbbbbn",
    "..kwwgcccGGGcccGcgnbbbbbbbbbbbbn",
    "..kwwgccGGGGGcGGGgnbbbbbbbbbbbn.",
    "..kwwgcGGGGGGGGGGgnnnnnnnnnbbn..",
    "..kwwgGGGGGGGGGGGgwwwwk...nbn...",
    "..kwwgggggggggggggwwwwk...nn....",
    "..kwwwwwwwwwwwwwwwwwwwk...n.....",
    "..kwwwwwwwwwwwwwwwwwwwk.........",
    "..kwwrrrrrrrrrrrrrwwwwk.........",
    "..kwwrwwrrwwrrwwwrwwwwk.........",
    "..kwwrwrwrwrwrwrrrwwwwk.........",
    "..kwwrwwrrwrwrwwrrwwwwk.........",
    "..kwwrwrrrwrwrwrrrwwwwk.........",
    "..kwwrwrrrwwrrwrrrwwwwk.........",
    "..kwwrrrrrrrrrrrrrwwwwk.........",
    "..kwwwwwwwwwwwwwwwwwwwk.........",
    "..kkkkkkkkkkkkkkkkkkkkk.........",
    "................................",
};

static const char* const PICTURE_16[16] = {
    ".kkkkkkkk.......",
    ".kwwwwwwkk......",
    ".kwwwwwwksk.....",
    ".kwwwwwwkkkk....",
    ".kwwwwwwwwwkn...",
    ".kwgggggggwknn..",
    ".kwgcccyygnnbbn.",
    ".kwgcGcycgnbbbbn",
    ".kwgGGGcGgnbbbbn",
    ".kwgGGGGGgnnbbn.",
    ".kwgggggggwknn..",
    ".kwwwwwwwwwkn...",
    ".kwrrrrrrrwk....",
    ".kwrwrwrwrwk....",
    ".kwrrrrrrrwk....",
    ".kkkkkkkkkkk....",
};

// Largest icon file written: the header, two entries and both images.
static const int ICON_CAPACITY = 4096;

// The icon file under construction.
struct IconBytes {
    unsigned char bytes[ICON_CAPACITY];
    int length;
};

// Appends `width` bytes of `value`, lowest byte first.
static void put_le(IconBytes& icon, unsigned long value, int width)
{
    for (int i = 0; i < width; ++i)
        icon.bytes[icon.length++] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// Bytes of one image of `size` x `size` pixels: header, palette, pixels
// and mask.
static int image_length(int size)
{
    int pixel_row = (size / 2 + 3) / 4 * 4;
    int mask_row = (size + 31) / 32 * 4;
    return 40 + 64 + size * (pixel_row + mask_row);
}

// Palette index of a picture letter; -1 for transparent or unknown.
static int palette_index(char letter)
{
    for (const PaletteLetter& entry : PALETTE_LETTERS) {
        if (entry.letter == letter)
            return entry.index;
    }
    return -1;
}

// Appends one image. Result: 0, or -1 when the picture holds a letter
// that is neither a palette letter nor '.', or a row of the wrong length.
static int put_image(IconBytes& icon, const char* const* picture, int size)
{
    int pixel_row = (size / 2 + 3) / 4 * 4;
    int mask_row = (size + 31) / 32 * 4;
    put_le(icon, 40, 4);
    put_le(icon, static_cast<unsigned long>(size), 4);
    put_le(icon, static_cast<unsigned long>(2 * size), 4);
    put_le(icon, 1, 2);   // planes
    put_le(icon, 4, 2);   // bits per pixel
    put_le(icon, 0, 4);   // no compression
    put_le(icon, static_cast<unsigned long>(size * (pixel_row + mask_row)), 4);
    put_le(icon, 0, 4);   // pixels per metre, both ways
    put_le(icon, 0, 4);
    put_le(icon, 0, 4);   // colours used: all 16
    put_le(icon, 0, 4);   // important colours: all
    for (const unsigned char* rgb : PALETTE_RGB) {
        icon.bytes[icon.length++] = rgb[2];
        icon.bytes[icon.length++] = rgb[1];
        icon.bytes[icon.length++] = rgb[0];
        icon.bytes[icon.length++] = 0;
    }
    for (int row = size - 1; row >= 0; --row) {
        const char* line = picture[row];
        if (static_cast<int>(std::strlen(line)) != size)
            return -1;
        int start = icon.length;
        for (int x = 0; x < size; x += 2) {
            int left = palette_index(line[x]);
            int right = palette_index(line[x + 1]);
            if ((left < 0 && line[x] != '.') || (right < 0 && line[x + 1] != '.'))
                return -1;
            int high = left < 0 ? 0 : left;
            int low = right < 0 ? 0 : right;
            icon.bytes[icon.length++] = static_cast<unsigned char>(high << 4 | low);
        }
        while (icon.length - start < pixel_row)
            icon.bytes[icon.length++] = 0;
    }
    for (int row = size - 1; row >= 0; --row) {
        const char* line = picture[row];
        int start = icon.length;
        for (int x = 0; x < size; x += 8) {
            unsigned char bits = 0;
            for (int bit = 0; bit < 8 && x + bit < size; ++bit) {
                if (line[x + bit] == '.')
                    bits = static_cast<unsigned char>(bits | (0x80 >> bit));
            }
            icon.bytes[icon.length++] = bits;
        }
        while (icon.length - start < mask_row)
            icon.bytes[icon.length++] = 0;
    }
    return 0;
}

// Builds the whole icon file. Result: 0, or -1 for a faulty picture.
static int build_icon(IconBytes& icon)
{
    icon.length = 0;
    const int sizes[2] = {32, 16};
    put_le(icon, 0, 2);   // reserved
    put_le(icon, 1, 2);   // an icon
    put_le(icon, 2, 2);   // two images
    unsigned long offset = 6 + 2 * 16;
    for (int size : sizes) {
        icon.bytes[icon.length++] = static_cast<unsigned char>(size);
        icon.bytes[icon.length++] = static_cast<unsigned char>(size);
        icon.bytes[icon.length++] = 16;   // colours
        icon.bytes[icon.length++] = 0;
        put_le(icon, 1, 2);
        put_le(icon, 4, 2);
        put_le(icon, static_cast<unsigned long>(image_length(size)), 4);
        put_le(icon, offset, 4);
        offset += static_cast<unsigned long>(image_length(size));
    }
    if (put_image(icon, PICTURE_32, 32) != 0 || put_image(icon, PICTURE_16, 16) != 0)
        return -1;
    return 0;
}

int main(int argc, char** argv)
{
    static IconBytes icon;
    if (build_icon(icon) != 0) {
        std::fprintf(stderr, "make_icon: a picture holds an unknown letter or a short row\n");
        return 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        std::FILE* file = std::fopen(argv[2], "rb");
        if (file == nullptr) {
            std::fprintf(stderr, "make_icon: cannot open %s\n", argv[2]);
            return 1;
        }
        static unsigned char stored[ICON_CAPACITY + 1];
        std::size_t got = std::fread(stored, 1, sizeof stored, file);
        std::fclose(file);
        if (got != static_cast<std::size_t>(icon.length) ||
            std::memcmp(stored, icon.bytes, got) != 0) {
            std::fprintf(stderr, "make_icon: %s is not what this tool writes; run make_icon %s\n",
                         argv[2], argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUT.ico | make_icon --check FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_icon: cannot create %s\n", argv[1]);
        return 1;
    }
    bool written = std::fwrite(icon.bytes, 1, static_cast<std::size_t>(icon.length), file) ==
                   static_cast<std::size_t>(icon.length);
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
