#include "support/PdfText.h"

#include <QFile>
#include <memory>
#include <poppler-document.h>
#include <poppler-page.h>

namespace velmora::test {

QStringList pdfPages(const QString& path) {
    QStringList out;
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!doc)
        return out;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) {
            out << QString();
            continue;
        }
        const poppler::byte_array utf8 = page->text().to_utf8();
        // Glyphs that a CJK font shares between an ideograph and a Kangxi
        // radical come back as the radical; NFKC turns those into the
        // ideograph.
        out << QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))
                   .normalized(QString::NormalizationForm_KC);
    }
    return out;
}

} // namespace velmora::test
