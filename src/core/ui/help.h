// The program's help: the help file named by gHelpFile ("Orvanta.hlp") is kept
// as an HTML page of the same name ("Orvanta.html" or "Orvanta.htm") in the
// program folder, with one anchor per help topic ("#topic<number>").
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace orv {

// The HTML page that stands for the help file; empty when there is none.
QString HelpPagePath();
// The address of a topic in that page (the page itself for topic 0).
QUrl HelpTopicUrl(const QString& page, int topic);
// Opens the help at the topic; when the page is missing, says so.
void ShowHelpTopic(int topic);
// How the page is opened (the desktop's browser unless set otherwise).
void SetHelpOpener(std::function<bool(const QUrl&)> opener);

}  // namespace orv
