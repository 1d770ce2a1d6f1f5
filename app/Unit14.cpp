#include "Unit14.h"

#include "Unit1.h"

TForm14::TForm14(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm14");
    setWindowTitle("Mov Player");
}

void TForm14::open_for(const QString&)
{
    // Not built yet.
}
