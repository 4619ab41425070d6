#ifndef APP_RECIPE_COMMANDS_H
#define APP_RECIPE_COMMANDS_H

#include "crop/model/auto_crop_job.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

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
    // Runs the recipe at `path` on the open document as one step: its crop
    // (the content found, in the background, or exact margins or a box),
    // then its page size or aspect, rotation and pages left out, with the
    // save options it names. False with the reason.
    bool ApplyFile(const QString &path, QString &reason);

    // The recipes used last, the latest first.
    QStringList Recent() const;
    // Fills `menu` with them.
    void FillRecentMenu(QMenu *menu);

private:
    void Remember(const QString &path);
    // The shaping of the recipe's pages, joined to the step made since the
    // history's index was `before`.
    void Shape(const crop::AutoCropJob &job, int before);

    crop::COrvaneDoc &m_document;
    QWidget *m_window;
    std::unique_ptr<QObject> m_waiting;  // while a recipe's crop is found
};

}  // namespace app

#endif
