// Long work (a search, a cross-reference scan, a big copy) on a worker thread over the read-only
// file image. The window stays responsive: its events run, user input to it waits, and after
// about half a second a progress dialog with Cancel shows.
#pragma once

#include <QString>
#include <functional>
#include <new>

#include "listing/work.h"

class QWidget;

namespace x86dasm {

// Runs work(control) off the GUI thread and returns its result; false also when the user
// cancelled (the work sees the cancel flag in its WorkControl and stops), and after the message
// "Not enough memory!" when an allocation failed (in the work, or for the worker thread itself).
bool RunLongWork(QWidget* parent, const QString& label,
                 const std::function<bool(const WorkControl&)>& work);

// Says "Not enough memory!" over parent: a command gave up for lack of memory.
void ReportOutOfMemory(QWidget* parent);

// Runs a command, or the part of one that may allocate in proportion to the file, on the GUI
// thread; an allocation failure ends it with the message of ReportOutOfMemory and the program goes
// on. False when it failed so.
template <class Command>
bool RunGuarded(QWidget* parent, Command&& command) {
  try {
    command();
    return true;
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(parent);
    return false;
  }
}

// Test seam: the next runs start cancelled, as if Cancel had been pressed at once.
void CancelLongWorkForTests(bool cancel);

}  // namespace x86dasm
