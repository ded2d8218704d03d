#pragma once

#include <QString>
#include <optional>

namespace jy {

// A message the caller shows to the user (title and text), returned by core
// operations instead of being shown by them.
struct Message {
    QString title;
    QString text;
    bool operator==(const Message&) const = default;
};

// The result of an operation that may be refused: empty when it went through.
using Refusal = std::optional<Message>;

// Title of the editor's refusals.
inline QString editorTitle() { return QStringLiteral("vuvo"); }

inline Refusal editorRefusal(const char* utf8Text)
{
    return Message{editorTitle(), QString::fromUtf8(utf8Text)};
}

} // namespace jy
