#ifndef APP_RECIPE_COMMANDS_H
#define APP_RECIPE_COMMANDS_H

#include <QString>
#include <QStringList>

class QMenu;
class QWidget;

namespace crop {
class COrvaneDoc;
}

namespace app {

// File > Save Recipe..., Apply Recipe... and Recent Recipes: what the
// user chose for a document kept as a recipe, and a recipe's steps run on
// the open document.
class RecipeCommands {
public:
    RecipeCommands(crop::COrvaneDoc &document, QWidget *window);

    // The recipe of what was asked of the document, as a recipe file
    // holds it; empty, with the reason, when nothing was asked yet.
    QString RecipeOfDocument(QString &reason) const;
    // Asks where, and writes the recipe there.
    void Save();
    // Asks for a recipe file, and applies it.
    void Apply();
    // Runs the recipe at `path` on the open document: its crop (the content
    // found, or exact margins or a box) as one step, with the save options
    // it names. False with the reason; `told` gets what was left to the
    // command line.
    bool ApplyFile(const QString &path, QString &reason, QString &told);

    // The recipes used last, the latest first.
    QStringList Recent() const;
    // Fills `menu` with them.
    void FillRecentMenu(QMenu *menu);

private:
    void Remember(const QString &path);

    crop::COrvaneDoc &m_document;
    QWidget *m_window;
};

}  // namespace app

#endif
