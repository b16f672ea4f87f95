// The general reader's routines that only give a record's blocks back or
// format a title: compiled into the program and into the module alike,
// since every block they free comes from the program's own heap, so that
// they need no module and no table entry.
#include "general/general_reader.h"

#include "platform/heap.h"

void general_free_page(GeneralPage& page)
{
    heap_free(page.images);
    page = GeneralPage();
}

void general_free_image_data(GeneralImageData& data)
{
    heap_free(data.data);
    heap_free(data.filter_text);
    heap_free(data.parms_text);
    heap_free(data.palette);
    heap_free(data.jbig2_globals);
    heap_free(data.mask_data);
    heap_free(data.mask_filter_text);
    heap_free(data.mask_parms_text);
    heap_free(data.profile);
    heap_free(data.functions);
    heap_free(data.function_numbers);
    heap_free(data.function_bytes);
    data = GeneralImageData();
}

void general_free_picture(GeneralPicture& picture)
{
    heap_free(picture.bytes);
    heap_free(picture.alpha);
    heap_free(picture.profile);
    picture = GeneralPicture();
}

void general_free_outlines(GeneralOutlines& outlines)
{
    for (int i = 0; i < outlines.count; ++i)
        heap_free(outlines.entries[i].title);
    heap_free(outlines.entries);
    outlines = GeneralOutlines();
}

int general_title_token(const GeneralOutline& outline, char* buffer, int capacity)
{
    static const char digits[] = "0123456789ABCDEF";
    long long needed = 2LL * outline.title_size + 3;
    if (capacity <= 0 || needed > capacity)
        return -1;
    int at = 0;
    buffer[at++] = '<';
    for (int i = 0; i < outline.title_size; ++i) {
        buffer[at++] = digits[outline.title[i] >> 4];
        buffer[at++] = digits[outline.title[i] & 15];
    }
    buffer[at++] = '>';
    buffer[at] = '\0';
    return at;
}
