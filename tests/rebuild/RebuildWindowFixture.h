// What the tests of the rebuild's windows start from: the main window over a
// rebuild fixture's settings, with scripted message boxes.
#pragma once

#include "app/frmMain.h"
#include "tests/rebuild/RebuildFixture.h"
#include "tests/support/ScriptedBoxes.h"

#include <gtest/gtest.h>

#include <memory>

namespace qdb {
class frmAtualizaMDB;
class frmAtualizaSistema;
} // namespace qdb

namespace qdb::test {

class RebuildWindowTest : public ::testing::Test {
protected:
    explicit RebuildWindowTest(bool withKeyDatabase = true) : fx(withKeyDatabase) {}
    RebuildFixture fx;
    ScriptedBoxes boxes;
    std::unique_ptr<frmMain> main;

    void SetUp() override;
    // Closes the windows and waits until every run they gave up on has ended.
    void TearDown() override;
    // Shows the main window over fx.settings and waits until it is exposed.
    void showMain();
    // "&Atualizar..." of the main window: the rebuild dialog.
    frmAtualizaMDB* open();
    // Opens the rebuild dialog, picks its first system and presses "&Atualizar".
    void rebuildFirstSystem();
};

// The progress window on screen, if any.
frmAtualizaSistema* progressWindow();

} // namespace qdb::test
