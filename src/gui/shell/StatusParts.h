#pragma once

#include <QFrame>
#include <QList>

class QLabel;

namespace velmora {

// A status bar divided into parts of fixed widths, each holding a text.
class StatusParts : public QFrame {
    Q_OBJECT
public:
    StatusParts(const QList<int>& widths, QWidget* parent = nullptr);

    int partCount() const { return int(m_parts.size()); }
    QString partText(int part) const;
    void setPartText(int part, const QString& text);

private:
    QList<QLabel*> m_parts;
};

} // namespace velmora
