#pragma once

#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextDocument>

namespace gui {

// A document that loads no resource of any kind: no network address, no local file, no data: URL. Mail
// HTML is shown as it came, and an image reference must not reveal the reading or read the disk.
class NoResourceDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit NoResourceDocument(QObject* parent = nullptr);

    // How often a resource was asked for (each request got nothing).
    int refused_requests() const { return m_refused; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int m_refused = 0;
};

// The reading pane's read-only body view over a NoResourceDocument. A link of an HTML body is never
// followed here: a click on it (or Return on it) emits link_activated with the link's real target, and
// pointing at it shows that target as a tool tip, whatever the link's text says.
class BodyView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit BodyView(QWidget* parent = nullptr);

    NoResourceDocument* safe_document() const { return m_document; }

    // The font of plain bodies (HTML bodies bring their own).
    void set_plain_font_family(const QString& family);
    // Shows the text as a plain body in the plain font, with no format left over from an HTML body.
    void show_plain_text(const QString& text);

Q_SIGNALS:
    void link_activated(const QUrl& target);

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void show_target_tip(const QUrl& target);

    NoResourceDocument* m_document;
    QTextCharFormat m_plain_format;
};

} // namespace gui
