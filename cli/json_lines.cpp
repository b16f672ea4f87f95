// JSON lines (see json_lines.h), written by nlohmann's JSON library.
#include "cli/json_lines.h"
#include "cli/json_lines_test_hooks.h"

#include "cli/messages.h"
#include "platform/text_conversion.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <new>
#include <string>

namespace {

// Keys in the order they are set, so that a line reads file, page, outcome first.
using json = nlohmann::ordered_json;

// `text` as a JSON string value: UTF-8, whatever bytes it holds.
json text_value(const char* text)
{
    if (text == nullptr)
        return nullptr;
    int length = narrow_as_utf8(text, nullptr, 0);
    if (length < 0)
        return nullptr;
    std::string utf8(static_cast<std::size_t>(length) + 1, '\0');
    narrow_as_utf8(text, &utf8[0], length + 1);
    utf8.resize(static_cast<std::size_t>(length));
    return utf8;
}

const char* stage_name(PageOutcome outcome)
{
    switch (outcome) {
    case PAGE_LOCATE_FAILED: return "locate";
    case PAGE_DECODE_FAILED: return "decode";
    case PAGE_WRITE_FAILED: return "write";
    case PAGE_WRITTEN:
    case PAGE_EMPTY:
    case PAGE_SAME: break;
    }
    return nullptr;
}

bool print_line(CliStream& out, const json& object)
{
    // The text is valid UTF-8 by construction, so dumping cannot fail.
    std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace);
    stream_puts_utf8(out, line.c_str());
    stream_putc(out, '\n');
    return stream_flush(out);
}

bool page_line(CliStream& out, const JsonPage& page)
{
    const PageFacts& facts = *page.facts;
    bool ok = page.outcome == PAGE_WRITTEN;
    json object;
    object["file"] = text_value(page.file);
    object["page"] = page.page;
    const bool same = page.outcome == PAGE_SAME;
    object["outcome"] = page.outcome == PAGE_EMPTY ? "empty"
                        : same                     ? "same"
                        : page.listing             ? (ok ? "ok" : "fails")
                                                   : (ok ? "written" : "failed");
    object["output"] = page.output[0] != '\0' && !same ? text_value(page.output) : json(nullptr);
    if (same)
        object["same-as"] = text_value(page.output);
    object["bookmark"] = page.title[0] != '\0' ? text_value(page.title) : json(nullptr);
    const char* kind = page_kind_name(facts);
    const char* color = page_color_name(facts);
    object["kind"] = kind != nullptr ? json(kind) : json(nullptr);
    object["object"] = facts.image_object;
    object["width"] = facts.width;
    object["height"] = facts.height;
    object["color"] = color != nullptr ? json(color) : json(nullptr);
    object["bits"] = facts.bits;
    object["length"] = facts.length;
    if (!page.listing)
        object["bytes"] = facts.bytes_written;
    if (page.readers_named || facts.origin.reader == READER_GENERAL)
        object["reader"] = facts.origin.reader == READER_GENERAL ? "general" : "tarnel";
    if (facts.origin.reader == READER_GENERAL) {
        object["x-ppi"] = facts.origin.x_ppi > 0 ? json(facts.origin.x_ppi) : json(nullptr);
        object["y-ppi"] = facts.origin.y_ppi > 0 ? json(facts.origin.y_ppi) : json(nullptr);
        object["filters"] = text_value(facts.origin.filters);
        object["color-space"] = text_value(facts.origin.colour_space);
        object["from-cmyk"] = facts.origin.from_cmyk;
        object["inline-skipped"] = facts.origin.inline_images;
        if (facts.origin.drawn > 0) {
            object["inline"] = facts.origin.inline_image;
            object["annotation"] = facts.origin.annotation;
            object["drawn"] = facts.origin.drawn;
        }
        const char* mask = page_mask_name(facts);
        const char* mask_use = page_mask_use_name(facts);
        const char* profile = page_profile_name(facts);
        object["mask"] = mask != nullptr ? json(mask) : json(nullptr);
        object["mask-output"] = mask_use != nullptr ? json(mask_use) : json(nullptr);
        object["mask-file"] = page.mask_file != nullptr ? text_value(page.mask_file)
                                                        : json(nullptr);
        object["icc"] = profile != nullptr ? json(profile) : json(nullptr);
    }
    if (page_failed(page.outcome)) {
        object["code"] = page.code;
        object["stage"] = stage_name(page.outcome);
        object["reason"] = text_value(page.reason);
    } else if (facts.partial_code != 0) {
        // Written partly: the decoding's code and what decoded.
        object["code"] = facts.partial_code;
        object["stage"] = "decode";
        object["partly"] = text_value(facts.partial_reason);
    }
    return print_line(out, object);
}

bool file_failure_line(CliStream& out, const char* file, int code, const char* stage,
                       const char* reason)
{
    json object;
    object["file"] = text_value(file);
    object["page"] = nullptr;
    object["outcome"] = "failed";
    object["code"] = code;
    object["stage"] = stage;
    object["reason"] = text_value(reason);
    return print_line(out, object);
}

// Lines still to write before one fails as if its memory could not be had
// (fail_json_line_after); negative: none fails.
int lines_before_failure = -1;

// Runs `build`, which builds and prints one line, and turns a failure to
// obtain its memory into the stream's ENOMEM. The one other place the
// program catches an exception (after the driver's thread start): the
// library reports memory it cannot obtain in no other way.
template <typename Build>
bool print_guarded(CliStream& out, Build build)
{
    try {
        if (lines_before_failure == 0) {
            lines_before_failure = -1;
            throw std::bad_alloc();
        }
        if (lines_before_failure > 0)
            --lines_before_failure;
        return build();
    } catch (const std::bad_alloc&) {
        if (out.error == 0)
            out.error = ENOMEM;
        return false;
    }
}

}  // namespace

void fail_json_line_after(int lines)
{
    lines_before_failure = lines;
}

bool print_json_page(CliStream& out, const JsonPage& page)
{
    return print_guarded(out, [&] { return page_line(out, page); });
}

bool print_json_file_failure(CliStream& out, const char* file, int code, const char* stage,
                             const char* reason)
{
    return print_guarded(out, [&] { return file_failure_line(out, file, code, stage, reason); });
}
