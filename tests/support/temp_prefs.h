// A fresh folder for this test with a real preference store in it as the game's prefs().
#pragma once
#include <memory>
#include <string>

#include "platform/prefs/preference_store.h"
#include "support/temp_folder.h"

class TempPrefsTest : public TempFolderTest {
protected:
    using TempFolderTest::TempFolderTest;

    void SetUp() override {
        TempFolderTest::SetUp();
        open_prefs();
    }
    void TearDown() override {
        set_prefs(nullptr);
        TempFolderTest::TearDown();
    }

    std::string prefs_file() const { return (dir / "prefs.sqlite3").string(); }
    void open_prefs() { set_prefs(std::make_unique<PreferenceStore>(prefs_file())); }
    // Closes and opens the file again, so that what a test reads back is what reached the disk.
    void reopen_prefs() {
        set_prefs(nullptr);
        open_prefs();
    }
    // An empty store, as on a first run.
    void wipe_prefs() {
        set_prefs(nullptr);
        std::filesystem::remove(prefs_file());
        open_prefs();
    }
};
