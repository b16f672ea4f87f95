// The Windows program's window-free decisions (see shell_logic.h).
#include "shell/shell_logic.h"

#include <climits>
#include <cstdio>
#include <cstring>

// ASCII letter folded to lower case; every other byte unchanged.
static char fold_ascii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of a NUL-terminated text, counted up to `limit` + 1 at most, so a
// caller can tell "more than limit" without walking a long text to its end.
static int bounded_length(const char* text, int limit)
{
    int length = 0;
    while (length <= limit && text[length] != '\0')
        ++length;
    return length;
}

int language_from_language_id(unsigned language_id)
{
    return language_id == JAPANESE_LANGUAGE_ID ? LANGUAGE_JAPANESE : LANGUAGE_ENGLISH;
}

int language_from_command_line(const char* command_line, int default_language)
{
    if (command_line == nullptr || command_line[0] != '/')
        return default_language;
    // Each byte is compared only after the one before it matched, so the
    // reads stop at the terminator of a short line.
    char first = fold_ascii(command_line[1]);
    if (first == 'u' && fold_ascii(command_line[2]) == 's')
        return LANGUAGE_ENGLISH;
    if (first == 'j' && fold_ascii(command_line[2]) == 'p')
        return LANGUAGE_JAPANESE;
    return default_language;
}

int language_for_code_page(int language, unsigned code_page)
{
    return language == LANGUAGE_JAPANESE && code_page == 932 ? LANGUAGE_JAPANESE
                                                             : LANGUAGE_ENGLISH;
}

int read_page_field(const char* text, int* page)
{
    if (text[0] == '0' && text[1] == '\0')
        return -1;
    int value = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9')
            return -1;
        int digit = *at - '0';
        // Once past the int range the number only stays there.
        if (value > (INT_MAX - digit) / 10)
            value = INT_MAX;
        else
            value = value * 10 + digit;
    }
    *page = value;
    return 0;
}

bool is_pdf_drop_name(const char* name)
{
    std::size_t length = std::strlen(name);
    if (length <= 4)
        return false;
    const char* tail = name + (length - 4);
    return tail[0] == '.' && fold_ascii(tail[1]) == 'p' && fold_ascii(tail[2]) == 'd' &&
           fold_ascii(tail[3]) == 'f';
}

TextId extraction_message(int result, bool any_page_written)
{
    if (result == 0)
        return TEXT_MSG_COMPLETE;
    return any_page_written ? TEXT_MSG_COMPLETE_PARTLY : TEXT_MSG_FAILURE;
}

bool asks_general_reader(int result, bool any_page_written, bool layout_refused, bool tarnel_only,
                         bool general_ready)
{
    return extraction_message(result, any_page_written) == TEXT_MSG_FAILURE && layout_refused &&
           tarnel_only && general_ready;
}

int help_attempts(int language, TextId names[HELP_ATTEMPT_MAX])
{
    int count = 0;
    if (language != LANGUAGE_JAPANESE)
        names[count++] = TEXT_HELP_FILE_ENGLISH;
    names[count++] = TEXT_HELP_FILE;
    return count;
}

int make_help_path(const char* startup_directory, const char* file_name, char* path)
{
    int directory_length = bounded_length(startup_directory, SHELL_TEXT_MAX);
    int name_length = bounded_length(file_name, SHELL_TEXT_MAX);
    if (directory_length + name_length > SHELL_TEXT_MAX) {
        path[0] = '\0';
        return -1;
    }
    char* at = path;
    for (int i = 0; i < directory_length; ++i)
        *at++ = startup_directory[i];
    for (int i = 0; i < name_length; ++i)
        *at++ = file_name[i];
    *at = '\0';
    return 0;
}

int take_startup_directory(const char* current, char* startup_directory)
{
    startup_directory[0] = '\0';
    if (current == nullptr)
        return 0;
    int length = bounded_length(current, STARTUP_DIRECTORY_MAX);
    if (length > STARTUP_DIRECTORY_MAX)
        return 0;
    for (int i = 0; i < length; ++i)
        startup_directory[i] = current[i];
    startup_directory[length] = '\0';
    return length;
}

// A text being filled in: the buffer, its size, the bytes used so far and
// whether everything has fitted.
struct MessageSink {
    char* out;
    std::size_t capacity;
    std::size_t used;
    bool fits;
};

// Appends one byte while room for it and the final NUL remains.
static void sink_put(MessageSink& sink, char c)
{
    if (sink.used + 1 < sink.capacity)
        sink.out[sink.used++] = c;
    else
        sink.fits = false;
}

int format_message(char* out, std::size_t capacity, const char* format, const char* first,
                   const char* second)
{
    const char* values[2] = {first, second};
    int next_value = 0;
    MessageSink sink = {out, capacity, 0, true};
    for (const char* at = format; *at != '\0'; ++at) {
        if (at[0] == '%' && at[1] == 's') {
            const char* value = next_value < 2 ? values[next_value] : nullptr;
            ++next_value;
            for (const char* v = value; v != nullptr && *v != '\0'; ++v)
                sink_put(sink, *v);
            ++at;
        } else if (at[0] == '%' && at[1] == '%') {
            sink_put(sink, '%');
            ++at;
        } else {
            sink_put(sink, *at);
        }
    }
    out[sink.used] = '\0';
    return sink.fits ? static_cast<int>(sink.used) : -1;
}

int progress_caption(char* out, std::size_t capacity, const char* app_name, int done, int total)
{
    char counts[32];
    std::snprintf(counts, sizeof counts, "%d / %d", done, total);
    return format_message(out, capacity, "%s - %s", app_name, counts);
}
