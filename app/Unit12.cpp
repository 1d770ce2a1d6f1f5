#include "Unit12.h"

#include "Unit1.h"

TForm12::TForm12(TForm1& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("TForm12");
    setWindowTitle("*qv *tol");
}

void TForm12::open_for(const QString&)
{
    // Not built yet.
}
