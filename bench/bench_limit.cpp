// The comparing benchmark's helper (scripts/bench.sh): the limit each book
// is measured against, and a timer for whole processes.
//
//   bench_limit jpeg BOOK.pdf FOLDER    writes the bytes of every DCT image
//                                       stream to a file of its own: what
//                                       extracting JPEG pages cannot beat
//   bench_limit flate BOOK.pdf FOLDER   inflates every Flate image stream
//                                       in one whole-buffer zlib call into
//                                       a block of the bitmap's file size
//                                       and writes that block: decoding
//                                       and writing the output, without the
//                                       conversion
//   bench_limit bitmaps BOOK.pdf FOLDER writes, for every Flate image
//                                       stream, as many bytes as its bitmap
//                                       file has, from one block made
//                                       beforehand, one file after another
//                                       on one thread: writing the output
//                                       alone
//   bench_limit files BOOK.pdf FOLDER   copies every DCT image stream into
//                                       memory of its own, then writes them,
//                                       one open/write/close a file on one
//                                       thread, and prints "SECONDS 0 0"
//                                       for the writes alone: the floor of
//                                       writing the same files from memory
//   bench_limit run [-C DIR] -- COMMAND [ARG...]
//                                       runs COMMAND (in DIR) and prints
//                                       "SECONDS MAX_RSS_KIB EXIT_STATUS"
//
// The book is read whole, and its image dictionaries are found by their
// "/Subtype /Image" key: the books are the fixture writer's, one image a
// page, each dictionary on the lines right before its "stream" keyword.
#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

bool read_whole(const char* path, std::string& bytes)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, &bytes[done], bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return true;
}

bool write_whole(const std::string& path, const unsigned char* data, std::size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0;
}

// One image stream of a book.
struct Image {
    bool flate = false;
    long width = 0;
    long height = 0;
    long bits = 0;
    bool gray = false;
    std::size_t data = 0;     // offset of the stream data
    std::size_t length = 0;
};

// Where `key` starts in [from, to), or npos.
std::size_t find_in(const std::string& text, const char* key, std::size_t from, std::size_t to)
{
    const std::size_t n = std::strlen(key);
    for (std::size_t at = from; at + n <= to; ++at)
        if (text.compare(at, n, key) == 0)
            return at;
    return std::string::npos;
}

// The number after `key` in [from, to), or -1.
long number_after(const std::string& text, std::size_t from, std::size_t to, const char* key)
{
    std::size_t at = find_in(text, key, from, to);
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + std::strlen(key), nullptr, 10);
}

std::vector<Image> find_images(const std::string& text)
{
    std::vector<Image> images;
    std::size_t at = 0;
    for (;;) {
        at = text.find("/Subtype /Image", at);
        if (at == std::string::npos)
            break;
        // The dictionary ends within a few hundred bytes.
        std::size_t keyword = find_in(text, ">>\nstream", at, std::min(text.size(), at + 4096));
        if (keyword == std::string::npos)
            break;
        Image image;
        image.flate = find_in(text, "/FlateDecode", at, keyword) != std::string::npos;
        image.width = number_after(text, at, keyword, "/Width ");
        image.height = number_after(text, at, keyword, "/Height ");
        image.bits = number_after(text, at, keyword, "/BitsPerComponent ");
        image.gray = find_in(text, "/DeviceGray", at, keyword) != std::string::npos;
        long length = number_after(text, at, keyword, "/Length ");
        std::size_t data = keyword + 9;
        if (data < text.size() && text[data] == '\r')
            ++data;
        if (data < text.size() && text[data] == '\n')
            ++data;
        if (length < 0 || data + static_cast<std::size_t>(length) > text.size())
            break;
        image.data = data;
        image.length = static_cast<std::size_t>(length);
        images.push_back(image);
        at = data + image.length;
    }
    return images;
}

std::string numbered(const char* folder, std::size_t index, const char* extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "/img-%05zu%s", index + 1, extension);
    return std::string(folder) + name;
}

int limit_jpeg(const char* book, const char* folder)
{
    std::string bytes;
    if (!read_whole(book, bytes))
        return 1;
    std::vector<Image> images = find_images(bytes);
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!images[i].flate &&
            !write_whole(numbered(folder, i, ".jpg"),
                         reinterpret_cast<const unsigned char*>(bytes.data()) + images[i].data,
                         images[i].length))
            return 1;
    }
    return 0;
}

int limit_files(const char* book, const char* folder)
{
    std::string bytes;
    if (!read_whole(book, bytes))
        return 1;
    std::vector<Image> images = find_images(bytes);
    std::vector<std::string> streams;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].flate)
            continue;
        streams.push_back(bytes.substr(images[i].data, images[i].length));
        names.push_back(numbered(folder, i, ".jpg"));
    }
    bytes.clear();
    bytes.shrink_to_fit();
    struct timespec start;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!write_whole(names[i], reinterpret_cast<const unsigned char*>(streams[i].data()),
                         streams[i].size()))
            return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                     static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("%.6f 0 0\n", seconds);
    return 0;
}

// The bitmap file size of a Flate image: header, palette for 1-bit gray,
// padded rows.
std::size_t bitmap_file_size(const Image& image)
{
    bool palette = image.gray && image.bits == 1;
    std::size_t row = palette ? (static_cast<std::size_t>(image.width) + 7) / 8
                              : 3u * static_cast<std::size_t>(image.width);
    std::size_t stride = (row + 3) / 4 * 4;
    return 54 + (palette ? 8 : 0) + stride * static_cast<std::size_t>(image.height);
}

int limit_bitmaps(const char* book, const char* folder)
{
    std::string bytes;
    if (!read_whole(book, bytes))
        return 1;
    std::vector<Image> images = find_images(bytes);
    std::size_t largest = 0;
    for (const Image& image : images)
        if (image.flate)
            largest = std::max(largest, bitmap_file_size(image));
    // Filled whole once, so that every page of it is in memory.
    std::vector<unsigned char> block(largest, 0x5A);
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].flate &&
            !write_whole(numbered(folder, i, ".bmp"), block.data(), bitmap_file_size(images[i])))
            return 1;
    }
    return 0;
}

int limit_flate(const char* book, const char* folder)
{
    std::string bytes;
    if (!read_whole(book, bytes))
        return 1;
    std::vector<Image> images = find_images(bytes);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        if (!image.flate)
            continue;
        std::size_t file_size = bitmap_file_size(image);
        unsigned char* block = static_cast<unsigned char*>(std::malloc(file_size));
        if (block == nullptr)
            return 1;
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        if (inflateInit(&stream) != Z_OK)
            return 1;
        stream.next_in = reinterpret_cast<Bytef*>(&bytes[image.data]);
        stream.avail_in = static_cast<uInt>(image.length);
        stream.next_out = block;
        stream.avail_out = static_cast<uInt>(file_size);
        int status = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        if (status != Z_STREAM_END) {
            std::fprintf(stderr, "bench_limit: image %zu does not inflate (%d)\n", i + 1, status);
            std::free(block);
            return 1;
        }
        bool ok = write_whole(numbered(folder, i, ".bmp"), block, file_size);
        std::free(block);
        if (!ok)
            return 1;
    }
    return 0;
}

int run_timed(int argc, char** argv)
{
    int at = 2;
    const char* dir = nullptr;
    if (at + 1 < argc && std::strcmp(argv[at], "-C") == 0) {
        dir = argv[at + 1];
        at += 2;
    }
    if (at < argc && std::strcmp(argv[at], "--") == 0)
        ++at;
    if (at >= argc)
        return 2;
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        if (dir != nullptr && chdir(dir) != 0)
            _exit(126);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[at], argv + at);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                     static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0)
        return run_timed(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "jpeg") == 0)
        return limit_jpeg(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "files") == 0)
        return limit_files(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "flate") == 0)
        return limit_flate(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "bitmaps") == 0)
        return limit_bitmaps(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: bench_limit jpeg|files|flate|bitmaps BOOK.pdf FOLDER\n"
                 "       bench_limit run [-C DIR] -- COMMAND [ARG...]\n");
    return 2;
}
