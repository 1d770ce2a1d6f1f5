// "*qv *tol": importing a pre-rendered effect file into the current effect.
#pragma once

#include <QDialog>

class TForm1;

class TForm12 : public QDialog {
    Q_OBJECT

public:
    explicit TForm12(TForm1& owner);
    // Shows the dialog for `path` (openfile, black preview).
    void open_for(const QString& path);

private:
    TForm1& owner_;
};
