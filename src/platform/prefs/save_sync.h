// The saved files' way to lasting storage. On the desktop a write is on disk when it returns
// and this does nothing; in the browser the saves folder lives in memory and this starts
// copying it to the page's IndexedDB (one copy at a time; changes made during one are taken
// by exactly one more).
#pragma once

void saved_files_changed();
