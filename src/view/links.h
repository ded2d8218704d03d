#pragma once

#include <QString>
#include <QUrl>

namespace jy::view {

// The addresses the web, help and mail menu items open. Until the program has
// a site of its own, the pages are the user manual installed with it.
struct Links {
    QUrl mainPage;   // 简韵工坊主站, 帮助主题, the about box's address line
    QUrl forum;      // 简韵工坊论坛
    QUrl guestBook;  // 给简韵工坊网站留言
    QUrl mail;       // 给作者发邮件
};

// Where the manual is: beside the program in the build tree, or installed
// under share/jianyun/.
QString manualPath();
const Links& links();

} // namespace jy::view
