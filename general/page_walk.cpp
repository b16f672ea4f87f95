// The general reader's walk of a page's drawing (see page_walk.h).
//
// A "unit" is one content read with one set of resources: a page's content
// streams with the page's resources, or a form's stream with its own
// resources (or those it inherits). What a unit draws does not depend on
// the page it is drawn from: its images, each once with the matrix of its
// first drawing relative to the unit's own space and the count of its
// drawings. So each unit is scanned once a document and kept, keyed by its
// streams, its resources (the object holding them) and the depth of forms
// left; a page, a form drawn again, an annotation's appearance take the
// kept answer and only place it. Drawing a kept unit costs one operator of
// the file's budget for each image it lists, so that forms drawing forms
// cannot multiply the work past the budget either.
#include "general/page_walk.h"
#include "general/content_scanner.h"
#include "general/general_internal.h"

#include <qpdf/QPDFExc.hh>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <tuple>

namespace {

// Most bytes a content (a page's, a form's) decodes to.
const size_t MAX_CONTENT_BYTES = 64u << 20;
// Saved graphics states kept; deeper q's are counted, not stored, and the
// Q's that close them restore nothing.
const size_t MAX_STATE_DEPTH = 4096;
// Inline image bytes the cache holds; past them, the next page's walk
// starts the cache afresh.
const size_t MAX_HELD_INLINE_BYTES = 64u << 20;
// Levels of /Parent followed for a page's inherited resources.
const int MAX_INHERIT_DEPTH = 256;
// Annotations of a page looked at.
const int MAX_ANNOTATIONS = 100000;

// A transformation matrix [a b c d e f].
struct Matrix {
    double m[6] = {1, 0, 0, 1, 0, 0};
};

// `first` applied, then `second`: first × second in PDF's row-vector form.
Matrix multiply(const Matrix& first, const Matrix& second)
{
    const double* a = first.m;
    const double* b = second.m;
    Matrix r;
    r.m[0] = a[0] * b[0] + a[1] * b[2];
    r.m[1] = a[0] * b[1] + a[1] * b[3];
    r.m[2] = a[2] * b[0] + a[3] * b[2];
    r.m[3] = a[2] * b[1] + a[3] * b[3];
    r.m[4] = a[4] * b[0] + a[5] * b[2] + b[4];
    r.m[5] = a[4] * b[1] + a[5] * b[3] + b[5];
    return r;
}

// Samples per inch along an edge of `samples` samples that the page draws
// `length` points long; 0 when the length gives none.
double per_inch(long long samples, double length)
{
    if (!std::isfinite(length) || length < 1e-9)
        return 0;
    double ppi = static_cast<double>(samples) * 72.0 / length;
    return std::isfinite(ppi) ? ppi : 0;
}

// Reads `count` numbers of an array into `out`. Result: false when it is
// not an array of exactly that many finite numbers.
bool numbers_of(QPDFObjectHandle array, int count, double* out)
{
    if (!array.isArray() || array.getArrayNItems() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber())
            return false;
        out[i] = item.getNumericValue();
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

// A form's /Matrix, the identity when it has none that reads.
Matrix form_matrix(QPDFObjectHandle dict)
{
    Matrix matrix;
    QPDFObjectHandle given = dict.getKey("/Matrix");
    if (given.isArray() && !numbers_of(given, 6, matrix.m))
        matrix = Matrix();
    return matrix;
}

// An image a unit draws: an image XObject (`id`) or one of the held inline
// images (`inline_number`, from 1).
struct ItemKey {
    int inline_number = 0;
    QPDFObjGen id;
    bool operator<(const ItemKey& other) const
    {
        return std::tie(inline_number, id) < std::tie(other.inline_number, other.id);
    }
};

struct WalkItem {
    ItemKey key;
    Matrix first;          // at its first drawing, in the unit's space
    long long drawn = 0;   // drawings, up to MAX_DRAWN
    bool annotation = false;
};

const long long MAX_DRAWN = 1LL << 40;

struct UnitResult {
    int code = GENERAL_OK;
    std::string reason;
    std::vector<WalkItem> items;
    int inline_skipped = 0;
    int forms_too_deep = 0;
};

// The resources a unit reads names through, and what keys them: the
// resources object itself, or the object whose dictionary holds them
// direct.
struct Resources {
    QPDFObjectHandle dict;
    QPDFObjGen key;
    bool direct = false;
};

struct UnitKey {
    std::vector<QPDFObjGen> streams;
    QPDFObjGen resources;
    bool direct = false;
    int depth = 0;
    bool operator<(const UnitKey& other) const
    {
        return std::tie(streams, resources, direct, depth) <
               std::tie(other.streams, other.resources, other.direct, other.depth);
    }
};

struct HeldInline {
    QPDFObjectHandle dict;
    std::string data;
};

// Adds `drawn` drawings of `key` at `first` to `items` (its index in
// `places`): a new entry at its first drawing, else the count grows.
void add_item(std::vector<WalkItem>& items, std::map<ItemKey, size_t>& places,
              const ItemKey& key, const Matrix& first, long long drawn, bool annotation)
{
    auto found = places.find(key);
    if (found == places.end()) {
        places.emplace(key, items.size());
        WalkItem item;
        item.key = key;
        item.first = first;
        item.drawn = drawn < MAX_DRAWN ? drawn : MAX_DRAWN;
        item.annotation = annotation;
        items.push_back(item);
        return;
    }
    WalkItem& item = items[found->second];
    item.drawn = item.drawn + drawn < MAX_DRAWN ? item.drawn + drawn : MAX_DRAWN;
}

}  // namespace

struct ContentCache {
    std::map<UnitKey, UnitResult> units;
    std::map<int, HeldInline> inlines;
    int next_inline = 1;
    size_t inline_bytes = 0;
    long long operators = 0;                 // read for the file so far
    unsigned long long content_bytes = 0;    // decoded for the file so far
    std::map<QPDFObjGen, GeneralImage> facts;
};

ContentCache* content_cache_new()
{
    return new (std::nothrow) ContentCache;
}

void content_cache_free(ContentCache* cache)
{
    delete cache;
}

namespace {

// The expanded name of an inline image's colour space name: the device
// spaces and Indexed by their full names, any other through the resources'
// /ColorSpace (kept as it is when they have none of that name).
QPDFObjectHandle expand_space_name(const std::string& name, const Resources& resources)
{
    if (name == "/G" || name == "/DeviceGray")
        return QPDFObjectHandle::newName("/DeviceGray");
    if (name == "/RGB" || name == "/DeviceRGB")
        return QPDFObjectHandle::newName("/DeviceRGB");
    if (name == "/CMYK" || name == "/DeviceCMYK")
        return QPDFObjectHandle::newName("/DeviceCMYK");
    if (name == "/I" || name == "/Indexed")
        return QPDFObjectHandle::newName("/Indexed");
    QPDFObjectHandle dict = resources.dict;
    QPDFObjectHandle named = dict.getKeyIfDict("/ColorSpace").getKeyIfDict(name);
    if (named.isName() || named.isArray())
        return named;
    return QPDFObjectHandle::newName(name);
}

QPDFObjectHandle expand_space(QPDFObjectHandle space, const Resources& resources)
{
    if (space.isName())
        return expand_space_name(space.getName(), resources);
    if (!space.isArray() || space.getArrayNItems() < 1)
        return space;
    std::vector<QPDFObjectHandle> items = space.getArrayAsVector();
    if (items[0].isName()) {
        std::string head = items[0].getName();
        if (head == "/I")
            head = "/Indexed";
        items[0] = QPDFObjectHandle::newName(head);
        if (head == "/Indexed" && items.size() >= 2 && items[1].isName())
            items[1] = expand_space_name(items[1].getName(), resources);
    }
    return QPDFObjectHandle::newArray(items);
}

QPDFObjectHandle expand_filters(QPDFObjectHandle filter)
{
    if (filter.isName())
        return QPDFObjectHandle::newName(general_full_filter_name(filter.getName()));
    if (!filter.isArray())
        return filter;
    std::vector<QPDFObjectHandle> items = filter.getArrayAsVector();
    for (QPDFObjectHandle& item : items) {
        if (item.isName())
            item = QPDFObjectHandle::newName(general_full_filter_name(item.getName()));
    }
    return QPDFObjectHandle::newArray(items);
}

// The full key of an inline image dictionary's key.
std::string full_key(const std::string& key)
{
    static const char* const pairs[][2] = {
        {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"},
        {"/DP", "/DecodeParms"},       {"/F", "/Filter"},      {"/H", "/Height"},
        {"/IM", "/ImageMask"},         {"/I", "/Interpolate"}, {"/W", "/Width"},
        {"/L", "/Length"},
    };
    for (const auto& pair : pairs) {
        if (key == pair[0])
            return pair[1];
    }
    return key;
}

// The dictionary of an inline image as an image XObject's would be, from
// the bytes between BI and ID. Result: false when they do not read.
bool expand_inline(ContentSpan bytes, const Resources& resources, QPDFObjectHandle& out)
{
    std::string text = "<< ";
    text.append(reinterpret_cast<const char*>(bytes.begin),
                static_cast<size_t>(bytes.end - bytes.begin));
    text += " >>";
    QPDFObjectHandle parsed;
    try {
        parsed = QPDFObjectHandle::parse(text, "inline image");
    } catch (const std::exception&) {
        return false;
    }
    if (!parsed.isDictionary())
        return false;
    out = QPDFObjectHandle::newDictionary();
    out.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    out.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    for (const std::string& key : parsed.getKeys()) {
        std::string full = full_key(key);
        QPDFObjectHandle value = parsed.getKey(key);
        if (full == "/Filter")
            value = expand_filters(value);
        else if (full == "/ColorSpace")
            value = expand_space(value, resources);
        out.replaceKey(full, value);
    }
    return true;
}

// The resources of a page: its own /Resources or those it inherits along
// /Parent (at most MAX_INHERIT_DEPTH levels, each node once).
Resources page_resources(QPDFObjectHandle page)
{
    Resources found;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle node = page;
    for (int level = 0; level < MAX_INHERIT_DEPTH && node.isDictionary(); ++level) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        QPDFObjectHandle resources = node.getKey("/Resources");
        if (resources.isDictionary()) {
            found.dict = resources;
            found.direct = !resources.isIndirect();
            found.key = found.direct ? node.getObjGen() : resources.getObjGen();
            return found;
        }
        node = node.getKey("/Parent");
    }
    found.dict = QPDFObjectHandle::newDictionary();
    return found;
}

// The resources a form reads names through: its own, else the drawer's.
Resources form_resources(QPDFObjectHandle form, const Resources& drawer)
{
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    if (!own.isDictionary())
        return drawer;
    Resources found;
    found.dict = own;
    found.direct = !own.isIndirect();
    found.key = found.direct ? form.getObjGen() : own.getObjGen();
    return found;
}

// One document's walk: the cache, and the forms being walked (a form that
// draws itself, at any depth, is not followed again).
struct Walk {
    QPDF& qpdf;
    ContentCache& cache;
    std::set<QPDFObjGen> active;
};

const UnitResult& walk_unit(Walk& walk, const std::vector<QPDFObjectHandle>& streams,
                            const Resources& resources, int depth);

// Draws the form `form` at `ctm` into the unit being built.
void draw_form(Walk& walk, QPDFObjectHandle form, const Resources& drawer, int depth,
               const Matrix& ctm, UnitResult& result, std::map<ItemKey, size_t>& places,
               std::set<QPDFObjGen>& forms_counted)
{
    QPDFObjGen id = form.getObjGen();
    if (depth >= GENERAL_MAX_FORM_DEPTH) {
        if (forms_counted.insert(id).second)
            ++result.forms_too_deep;
        return;
    }
    if (walk.active.count(id) != 0)
        return;
    Resources inner = form_resources(form, drawer);
    const UnitResult& drawn = walk_unit(walk, {form}, inner, depth + 1);
    if (drawn.code != GENERAL_OK) {
        if (result.code == GENERAL_OK) {
            result.code = drawn.code;
            result.reason = drawn.reason;
        }
        return;
    }
    Matrix placed = multiply(form_matrix(form.getDict()), ctm);
    walk.cache.operators += static_cast<long long>(drawn.items.size());
    for (const WalkItem& item : drawn.items)
        add_item(result.items, places, item.key, multiply(item.first, placed), item.drawn, false);
    if (forms_counted.insert(id).second) {
        result.forms_too_deep += drawn.forms_too_deep;
        result.inline_skipped += drawn.inline_skipped;
    }
}

// Fills `result` with the failure of a content past the file's budget.
void over_budget(UnitResult& result, bool operators)
{
    result.code = GENERAL_CONTENT_BUDGET;
    result.reason = operators ? "the file's content exceeds " +
                                    std::to_string(GENERAL_MAX_CONTENT_OPERATORS) + " operators"
                              : "the file's content exceeds " +
                                    std::to_string(GENERAL_MAX_CONTENT_DECODED >> 20) +
                                    " MiB decoded";
}

// Scans one unit's content into `result`.
void scan_unit(Walk& walk, const std::string& content, const Resources& resources, int depth,
               UnitResult& result)
{
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(content.data());
    ContentScan scan;
    content_start(scan, begin, begin + content.size(), walk.cache.operators,
                  GENERAL_MAX_CONTENT_OPERATORS);
    std::map<ItemKey, size_t> places;
    std::set<QPDFObjGen> forms_counted;
    std::vector<Matrix> saved;
    long unsaved = 0;
    Matrix ctm;
    QPDFObjectHandle resource_dict = resources.dict;
    QPDFObjectHandle xobjects = resource_dict.getKeyIfDict("/XObject");
    char name[512];
    while (result.code == GENERAL_OK) {
        int event = content_next(scan);
        walk.cache.operators = scan.operators;
        if (event == CONTENT_END)
            break;
        switch (event) {
        case CONTENT_BUDGET: over_budget(result, true); break;
        case CONTENT_SAVE:
            if (saved.size() < MAX_STATE_DEPTH)
                saved.push_back(ctm);
            else
                ++unsaved;
            break;
        case CONTENT_RESTORE:
            if (unsaved > 0) {
                --unsaved;
            } else if (!saved.empty()) {
                ctm = saved.back();
                saved.pop_back();
            }
            break;
        case CONTENT_MATRIX: {
            Matrix change;
            bool finite = true;
            for (int i = 0; i < 6; ++i) {
                change.m[i] = scan.matrix[i];
                finite = finite && std::isfinite(change.m[i]);
            }
            if (finite)
                ctm = multiply(change, ctm);
            break;
        }
        case CONTENT_DRAW: {
            if (content_name_text(scan.name, name, sizeof name) < 0)
                break;
            QPDFObjectHandle xobject = xobjects.getKeyIfDict(name);
            if (!xobject.isStream())
                break;
            QPDFObjectHandle subtype = xobject.getDict().getKey("/Subtype");
            if (subtype.isNameAndEquals("/Image")) {
                ItemKey key;
                key.id = xobject.getObjGen();
                add_item(result.items, places, key, ctm, 1, false);
            } else if (subtype.isNameAndEquals("/Form")) {
                draw_form(walk, xobject, resources, depth, ctm, result, places, forms_counted);
                scan.operators = walk.cache.operators;
            }
            break;
        }
        case CONTENT_STATE: {
            // A graphics state with a soft mask whose group is a form: the
            // images that form draws make the mask the page is painted
            // through, placed where the state is set, and are the page's.
            if (content_name_text(scan.name, name, sizeof name) < 0)
                break;
            QPDFObjectHandle state = resource_dict.getKeyIfDict("/ExtGState").getKeyIfDict(name);
            QPDFObjectHandle group = state.getKeyIfDict("/SMask").getKeyIfDict("/G");
            if (group.isStream() && group.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
                draw_form(walk, group, resources, depth, ctm, result, places, forms_counted);
                scan.operators = walk.cache.operators;
            }
            break;
        }
        case CONTENT_INLINE: {
            QPDFObjectHandle dict;
            if (!expand_inline(scan.inline_dict, resources, dict)) {
                ++result.inline_skipped;
                break;
            }
            ContentCache& cache = walk.cache;
            int number = cache.next_inline++;
            HeldInline& held = cache.inlines[number];
            held.dict = dict;
            held.data.assign(reinterpret_cast<const char*>(scan.inline_data.begin),
                             static_cast<size_t>(scan.inline_data.end - scan.inline_data.begin));
            cache.inline_bytes += held.data.size();
            ItemKey key;
            key.inline_number = number;
            add_item(result.items, places, key, ctm, 1, false);
            break;
        }
        default: break;
        }
    }
}

// Decodes `streams` one after the other, a line end between two, into
// `content`, at most `limit` bytes in all. Result: false when they pass it.
bool decode_content(const std::vector<QPDFObjectHandle>& streams, size_t limit,
                    std::string& content)
{
    for (QPDFObjectHandle stream : streams) {
        if (!stream.isStream())
            continue;
        if (!content.empty()) {
            if (content.size() >= limit)
                return false;
            content += '\n';
        }
        if (!general_capped_data(stream, limit, content))
            return false;
    }
    return true;
}

const UnitResult& walk_unit(Walk& walk, const std::vector<QPDFObjectHandle>& streams,
                            const Resources& resources, int depth)
{
    UnitKey key;
    for (QPDFObjectHandle stream : streams) {
        if (stream.isStream())
            key.streams.push_back(stream.getObjGen());
    }
    key.resources = resources.key;
    key.direct = resources.direct;
    key.depth = depth;
    auto found = walk.cache.units.find(key);
    if (found != walk.cache.units.end())
        return found->second;
    UnitResult result;
    std::string content;
    ContentCache& cache = walk.cache;
    // Past the budget nothing more is decoded; what is left of it bounds
    // the decoding.
    const unsigned long long left = cache.content_bytes < GENERAL_MAX_CONTENT_DECODED
                                        ? GENERAL_MAX_CONTENT_DECODED - cache.content_bytes
                                        : 0;
    const size_t limit = left < MAX_CONTENT_BYTES ? static_cast<size_t>(left) : MAX_CONTENT_BYTES;
    if (cache.operators >= GENERAL_MAX_CONTENT_OPERATORS) {
        over_budget(result, true);
    } else if (left == 0) {
        over_budget(result, false);
    } else {
        bool fits = decode_content(streams, limit, content);
        cache.content_bytes += content.size();
        if (!fits && limit < MAX_CONTENT_BYTES) {
            over_budget(result, false);
        } else if (!fits) {
            result.code = GENERAL_PAGE_CONTENT;
            result.reason = depth == 0 ? "the page's content is larger than 64 MiB decoded"
                                       : "a form's content is larger than 64 MiB decoded";
        } else {
            bool form = depth > 0 && !key.streams.empty();
            if (form)
                walk.active.insert(key.streams[0]);
            try {
                scan_unit(walk, content, resources, depth, result);
            } catch (...) {
                if (form)
                    walk.active.erase(key.streams[0]);
                throw;
            }
            if (form)
                walk.active.erase(key.streams[0]);
        }
    }
    return walk.cache.units.emplace(key, std::move(result)).first->second;
}

// The matrix that puts an annotation's appearance `form` on its /Rect: the
// form's /BBox, transformed by its /Matrix, scaled and moved onto the
// rectangle, after the /Matrix. Result: false when the annotation has no
// rectangle or the form no box.
bool appearance_matrix(QPDFObjectHandle annotation, QPDFObjectHandle form, Matrix& out)
{
    double rect[4];
    double box[4];
    if (!numbers_of(annotation.getKey("/Rect"), 4, rect) ||
        !numbers_of(form.getDict().getKey("/BBox"), 4, box))
        return false;
    Matrix matrix = form_matrix(form.getDict());
    double xs[4] = {box[0], box[2], box[0], box[2]};
    double ys[4] = {box[1], box[1], box[3], box[3]};
    double low_x = 0, low_y = 0, high_x = 0, high_y = 0;
    for (int i = 0; i < 4; ++i) {
        const double* m = matrix.m;
        double x = xs[i] * m[0] + ys[i] * m[2] + m[4];
        double y = xs[i] * m[1] + ys[i] * m[3] + m[5];
        if (i == 0 || x < low_x)
            low_x = x;
        if (i == 0 || x > high_x)
            high_x = x;
        if (i == 0 || y < low_y)
            low_y = y;
        if (i == 0 || y > high_y)
            high_y = y;
    }
    double rect_low_x = std::fmin(rect[0], rect[2]);
    double rect_low_y = std::fmin(rect[1], rect[3]);
    double width = high_x - low_x;
    double height = high_y - low_y;
    double sx = width > 1e-9 ? std::fabs(rect[2] - rect[0]) / width : 1;
    double sy = height > 1e-9 ? std::fabs(rect[3] - rect[1]) / height : 1;
    Matrix onto;
    onto.m[0] = sx;
    onto.m[3] = sy;
    onto.m[4] = rect_low_x - sx * low_x;
    onto.m[5] = rect_low_y - sy * low_y;
    out = multiply(matrix, onto);
    return std::isfinite(out.m[0]) && std::isfinite(out.m[3]);
}

// The normal appearance an annotation shows, or null: /AP /N, or, when
// that is a dictionary of states, the state /AS names.
QPDFObjectHandle normal_appearance(QPDFObjectHandle annotation)
{
    QPDFObjectHandle flags = annotation.getKey("/F");
    if (flags.isInteger() && (flags.getIntValue() & (2 | 32)) != 0)
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle normal = annotation.getKeyIfDict("/AP").getKeyIfDict("/N");
    if (normal.isStream())
        return normal;
    if (normal.isDictionary()) {
        QPDFObjectHandle state = annotation.getKey("/AS");
        if (state.isName()) {
            QPDFObjectHandle chosen = normal.getKey(state.getName());
            if (chosen.isStream())
                return chosen;
        }
    }
    return QPDFObjectHandle::newNull();
}

}  // namespace

int walk_page(QPDF& qpdf, ContentCache& cache, QPDFObjectHandle page, PageDrawing& drawing,
              GeneralError& error)
{
    drawing = PageDrawing();
    if (cache.inline_bytes > MAX_HELD_INLINE_BYTES) {
        cache.units.clear();
        cache.inlines.clear();
        cache.inline_bytes = 0;
    }
    Walk walk{qpdf, cache, {}};
    Resources resources = page_resources(page);
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray())
        streams = contents.getArrayAsVector();
    else
        streams.push_back(contents);
    const UnitResult& content = walk_unit(walk, streams, resources, 0);
    if (content.code != GENERAL_OK)
        return general_set_error(error, content.code, content.reason.c_str());
    UnitResult result = content;
    std::map<ItemKey, size_t> places;
    for (size_t i = 0; i < result.items.size(); ++i)
        places.emplace(result.items[i].key, i);

    // The annotations' appearances, after the content.
    QPDFObjectHandle annotations = page.getKey("/Annots");
    int annotation_count = annotations.isArray() ? annotations.getArrayNItems() : 0;
    if (annotation_count > MAX_ANNOTATIONS)
        annotation_count = MAX_ANNOTATIONS;
    std::set<QPDFObjGen> forms_counted;
    for (int i = 0; i < annotation_count && result.code == GENERAL_OK; ++i) {
        QPDFObjectHandle annotation = annotations.getArrayItem(i);
        if (!annotation.isDictionary())
            continue;
        QPDFObjectHandle form = normal_appearance(annotation);
        Matrix placed;
        if (form.isNull() || !appearance_matrix(annotation, form, placed))
            continue;
        QPDFObjGen id = form.getObjGen();
        if (walk.active.count(id) != 0)
            continue;
        const UnitResult& drawn = walk_unit(walk, {form}, form_resources(form, resources), 1);
        if (drawn.code != GENERAL_OK) {
            result.code = drawn.code;
            result.reason = drawn.reason;
            break;
        }
        cache.operators += static_cast<long long>(drawn.items.size());
        for (const WalkItem& item : drawn.items)
            add_item(result.items, places, item.key, multiply(item.first, placed), item.drawn,
                     true);
        if (forms_counted.insert(id).second) {
            result.forms_too_deep += drawn.forms_too_deep;
            result.inline_skipped += drawn.inline_skipped;
        }
    }
    if (result.code != GENERAL_OK)
        return general_set_error(error, result.code, result.reason.c_str());

    // The facts of each image, kept for the document.
    for (const WalkItem& item : result.items) {
        GeneralImage image;
        if (item.key.inline_number != 0) {
            auto held = cache.inlines.find(item.key.inline_number);
            if (held == cache.inlines.end())
                continue;
            general_dict_image_facts(held->second.dict, image);
            image.object_number = 0;
            image.generation = 0;
            image.inline_image = true;
            image.inline_number = item.key.inline_number;
        } else {
            auto known = cache.facts.find(item.key.id);
            if (known == cache.facts.end()) {
                QPDFObjectHandle stream =
                    qpdf.getObjectByID(item.key.id.getObj(), item.key.id.getGen());
                GeneralImage facts;
                general_image_facts(stream, facts);
                known = cache.facts.emplace(item.key.id, facts).first;
            }
            image = known->second;
        }
        const double* m = item.first.m;
        image.x_ppi = per_inch(image.width, std::hypot(m[0], m[1]));
        image.y_ppi = per_inch(image.height, std::hypot(m[2], m[3]));
        image.drawn = item.drawn > 2147483647LL ? 2147483647 : static_cast<int>(item.drawn);
        image.annotation = item.annotation;
        drawing.images.push_back(image);
    }
    drawing.inline_skipped = result.inline_skipped;
    drawing.forms_too_deep = result.forms_too_deep;
    return GENERAL_OK;
}

bool held_inline_image(const ContentCache& cache, const GeneralImage& image,
                       QPDFObjectHandle& dict, const std::string*& data)
{
    auto found = cache.inlines.find(image.inline_number);
    if (!image.inline_image || found == cache.inlines.end())
        return false;
    dict = found->second.dict;
    data = &found->second.data;
    return true;
}
