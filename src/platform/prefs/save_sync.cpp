#include "platform/prefs/save_sync.h"

// The preference store writes straight to disk (synchronous commits).
void saved_files_changed() {}
