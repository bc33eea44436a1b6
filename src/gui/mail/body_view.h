#pragma once

#include <QTextDocument>
#include <QTextEdit>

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

// The reading pane's read-only body view over a NoResourceDocument.
class BodyView : public QTextEdit
{
    Q_OBJECT

public:
    explicit BodyView(QWidget* parent = nullptr);

    NoResourceDocument* safe_document() const { return m_document; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    NoResourceDocument* m_document;
};

} // namespace gui
