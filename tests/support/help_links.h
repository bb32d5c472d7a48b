// The links of the page a help browser shows, and a user's click on one:
// through the window system (as a mouse does), so a window blocked by another
// gets nothing, as on a desktop.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

namespace orv::test {

struct PageLink {
  QString href;  // as the page writes it ("102100.html", "#outgoing")
  int position;  // the middle of its text in the document
};

inline QList<PageLink> LinksOf(const QTextDocument* doc) {
  QList<PageLink> links;
  for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.isValid() && f.charFormat().isAnchor() && !f.charFormat().anchorHref().isEmpty())
        links << PageLink{f.charFormat().anchorHref(), f.position() + f.length() / 2};
    }
  return links;
}

// The point of the browser's window over the link's text, scrolled into
// view; a null point when the browser shows no link there.
inline QPoint ShowLink(QTextBrowser* browser, const PageLink& link) {
  QTextCursor at(browser->document());
  at.setPosition(link.position);
  browser->setTextCursor(at);
  browser->ensureCursorVisible();
  const QRect r = browser->cursorRect(at);
  const QPoint inViewport(r.left() + 1, r.center().y());
  if (browser->anchorAt(inViewport) != link.href) return {};
  return browser->viewport()->mapTo(browser->window(), inViewport);
}

// Clicks the link with the mouse; false when it could not be shown.
inline bool ClickLink(QTextBrowser* browser, const PageLink& link) {
  const QPoint p = ShowLink(browser, link);
  if (p.isNull()) return false;
  QTest::mouseClick(browser->window()->windowHandle(), Qt::LeftButton, {}, p);
  return true;
}

}  // namespace orv::test
