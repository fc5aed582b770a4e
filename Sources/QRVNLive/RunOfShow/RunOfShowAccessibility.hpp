#pragma once

// The run of show's rows as accessible children of the list's painted area, so assistive
// technology reads each cue as a button with its label, status, identifier, hint and the action
// "Arm as Next". Main thread only.

class QWidget;

namespace QRVNLive {

class RunOfShowList;

// The object name the painted area carries, by which the accessibility factory knows it.
inline constexpr const char* runOfShowRowsName = "qrvnRunOfShowRows";

// Installs the factory once per process.
void installRunOfShowAccessibility();

} // namespace QRVNLive
