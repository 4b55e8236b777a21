/*
 * Supplies the texts the window shows for register positions: the entries of three drop-downs and
 * the caption of the live-value group. The baud entries are built from kModuleRates, so text and
 * rate share one order.
 */
#include "protocol/fields.h"

#include <QCoreApplication>

namespace kt {

QStringList BtEntries()
{
    QStringList entries;
    for (const qint32 rate : kModuleRates)
        entries << QString::number(rate);
    return entries;
}

QStringList SensorEntries()
{
    // LiveValueCaption tests positions in this order (0 to 7, 8 and 9, 10 and 11), so moving an
    // entry means changing its ranges too: "-1~+1V" is position 9.
    return {QStringLiteral("K"), QStringLiteral("J"), QStringLiteral("R"), QStringLiteral("S"),
            QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("B"), QStringLiteral("N"),
            QStringLiteral("-150MV~+150MV"), QStringLiteral("-1~+1V"),
            QStringLiteral("-20~+20MA"), QStringLiteral("+4~+20MA")};
}

QStringList ProtocolEntries()
{
    return {QCoreApplication::translate("protocol", "协议1"), QCoreApplication::translate("protocol", "协议2")};
}

QString LiveValueCaption(int sensorPosition)
{
    if (sensorPosition >= -1 && sensorPosition <= 7)   // thermocouples, or none chosen
        return QCoreApplication::translate("protocol", "实时温度(℃)");
    if (sensorPosition == 8 || sensorPosition == 9)    // millivolt and volt ranges
        return QCoreApplication::translate("protocol", "实时电压(MV)");
    if (sensorPosition == 10 || sensorPosition == 11)  // milliampere ranges
        return QCoreApplication::translate("protocol", "实时电流（MA)");
    return {};
}

} // namespace kt
