/*
 * Sets the appearance of the whole application: translated words first, then style, palette and
 * font. The font is set on both paths, but the dark colours are applied only when the Fusion style
 * could be made, so they are not mixed with another style.
 */
#include "window/ProgramLook.h"

#include "core/Log.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

namespace kv {

namespace {
// Tahoma 8 pt where installed; otherwise the desktop's face at the same size.
void ApplyFont(QApplication& app)
{
    // Starts from the current font, so everything but family and size is kept.
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    app.setFont(font);
}

// Qt's own words in Russian, like the rest of the program: without them a
// question shows "Yes", "No" and "Show Details...".
void ApplyRussianWords(QApplication& app)
{
    // Installing does not pass ownership, so the application is made the parent and keeps the
    // translator alive as long as itself.
    auto* words = new QTranslator(&app);
    // Tries the most specific name first, then shorter ones such as qtbase_ru.
    if (words->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(words);
        return;
    }
    delete words;
    qCWarning(lcApp).noquote() << "Qt's Russian translations are missing (package qt6-translations-l10n): standard "
                                  "buttons show in English.";
}
} // namespace

// A dark slate look: Fusion with a charcoal palette.
void ApplyProgramLook(QApplication& app)
{
    ApplyRussianWords(app);
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) {
        qCInfo(lcApp).noquote() << (QStringLiteral("The dark style could not be applied; the default look is used."));
        ApplyFont(app);
        return;
    }
    // The application takes ownership of the style.
    app.setStyle(fusion);
    QPalette p;
    const QColor window(0x2e, 0x34, 0x3a), base(0x22, 0x27, 0x2c), text(0xdd, 0xe3, 0xe8);
    const QColor button(0x3a, 0x42, 0x4a), highlight(0x4f, 0x7a, 0x99), disabled(0x80, 0x88, 0x90);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(0x40, 0x48, 0x50));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x8c, 0xb8, 0xd8));
    // Comes after the calls above, because setting a role without a group sets it for all groups
    // and would overwrite the disabled colour.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    app.setPalette(p);
    ApplyFont(app);
}

} // namespace kv
