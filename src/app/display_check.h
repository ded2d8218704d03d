#pragma once

// The editor's start without a usable graphical display. Qt would end the
// program with its own English message and abort; while a DisplayCheck
// lives, that end is a Chinese message on standard error (no display found,
// conversions need none) and exit code 2.
//
//   jy::DisplayCheck displayCheck;
//   QApplication app(argc, argv);
//   displayCheck.passed();
//
// Qt's messages during the start are held back and, once the application
// stands, passed on as they came.

#include <QString>

namespace jy {

class DisplayCheck {
public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // The application stands: Qt's messages go their usual way again.
    void passed();
};

// The message for a start without a usable display.
QString noDisplayMessage();

} // namespace jy
