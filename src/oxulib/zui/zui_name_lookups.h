#pragma once
// Lookups of widgets by name (`ZUI::zuiFindByName`), counted since the start: each reads
// the program-wide name table, so a loop of them over every collection or widget shows
// as a count that grows with the project. Main thread.

unsigned long zuiNameLookups();
