#pragma once
// The ".cfg" option-file syntax: reader and writer. Every value is stored as text.
//
//   // comment                     a line whose first non-blank characters are "//"
//   key = value                     the rest of the line, leading blanks dropped
//   key = "value"                   the text between the quotes
//   [name] ... []                   a block: the following lines, each with a line feed
//   "key" := "value"                any key and value, with \" \\ \n \r \xHH escapes
//
// The last form is written only for keys and values that the others cannot carry
// (blanks or quotes in keys, quotes after leading blanks in values, line ends); the
// reader takes it only from lines that none of the other forms reads.

class ZHashTable;

// Stores every option of `text` into the table; with markChanged, marks each stored key changed.
void zConfigParse(const char* text, ZHashTable* table, int markChanged = 0);
// 0 for a null path or an unreadable file (table untouched), else 1.
int zConfigLoadFile(const char* path, ZHashTable* table, int markChanged = 0);
// Writes every entry, keys sorted without regard to case; 0 when the file cannot be created.
int zConfigSaveFile(const char* path, ZHashTable* table);
// Case-insensitive comparison of two keys given as pointers to texts (for qsort).
int configStringCompare(const void* a, const void* b);
