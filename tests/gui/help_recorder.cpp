// Stands in for the browser in the window tests: the test prefix opens
// ".htm" documents with this program, which writes the document it was
// given (its whole command line) into "help-opened.txt" beside itself and
// ends. The file is written under another name first and then renamed, so
// the driver never reads half of it.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\')
        --length;
    path[length] = '\0';
    char final_name[MAX_PATH + 32];
    char temporary[MAX_PATH + 32];
    lstrcpyA(final_name, path);
    lstrcatA(final_name, "help-opened.txt");
    lstrcpyA(temporary, final_name);
    lstrcatA(temporary, ".part");
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, command_line, static_cast<DWORD>(std::strlen(command_line)), &written,
              nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
    return MoveFileExA(temporary, final_name, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
