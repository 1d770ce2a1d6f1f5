// "Mov Player": sampling a video file into the current effect.
#pragma once

#include <QDialog>

class TForm1;

class TForm14 : public QDialog {
    Q_OBJECT

public:
    explicit TForm14(TForm1& owner);
    // Shows the dialog for `path` (analysis pass, then the preview).
    void open_for(const QString& path);

private:
    TForm1& owner_;
};
