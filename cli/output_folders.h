// The output folders the command line makes for -d, and takes away again
// when the file's run stopped before its first page.
#ifndef VEXLOR_CLI_OUTPUT_FOLDERS_H
#define VEXLOR_CLI_OUTPUT_FOLDERS_H

// Folders the command line created for -d for one file, deepest last, so
// that a run that stops before its first page can take them away again.
struct CreatedFolders {
    static const int MOST = 64;
    char* paths[MOST];
    int count;
};

// Creates `path` and its missing parents, noting each folder made in
// `created`. Result: 0 or -1.
int make_directories(const char* path, CreatedFolders& created, int depth = 0);

// Removes the folders of `created` that are still empty, deepest first, when
// `remove` is true, and forgets them.
void forget_created_folders(CreatedFolders& created, bool remove);

#endif
