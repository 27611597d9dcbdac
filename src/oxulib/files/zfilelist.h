#pragma once
// A growable list of full file names, filled from folders and regular expressions.

class ZFileList {
public:
    ZFileList() = default;
    // Calls addPat.
    ZFileList(const char* folder, const char* regexp);
    ~ZFileList();
    ZFileList(const ZFileList&) = delete;
    ZFileList& operator=(const ZFileList&) = delete;

    // Appends every entry of the folder whose name matches the expression, in listing order.
    void addPat(const char* folder, const char* regexp);
    // Appends a copy; returns it.
    char* addFile(const char* text);
    // Appends folder, a slash unless it ends in a separator, and the file name.
    char* addDirFile(const char* folder, const char* file);
    // Index of the first item equal to the text, or -1.
    int find(const char* text) const;
    void clear();

    int capacity = 0;
    int count = 0;
    char** items = nullptr;
};
