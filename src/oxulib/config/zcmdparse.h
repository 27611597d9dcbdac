#pragma once
// Command lines into table entries: "-key=value" options (with "-key-index"
// holding the argument's position; "*novalue*" without "="), other arguments
// as "nonOptionArg0", "nonOptionArg1", ...

class ZHashTable;

// Splits the line at blanks (runs count once) and parses the words.
void zCmdParseCommandLine(const char* line, ZHashTable* table);
void zCmdParseCommandLine(int argc, const char* const* argv, ZHashTable* table);
