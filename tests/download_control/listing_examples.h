#pragma once

// A pending expense listing as the service writes it, without a line end after its last line: a bill of two item
// lines (Vendor A) and a check of one (Vendor B, from Checking). The line walk and the listing reader read it alike.

namespace tessarine::test {

inline constexpr char kTwoExpenses[] =
    "EXP1|Vendor A|5/2/2006|Trip|True|\r\n"
    "10|5/1/2006|Taxi||25.00||Travel|Expense|False|False||\r\n"
    "11|5/1/2006|Tip||5.50||Travel|Expense|False|False||\r\n"
    "EXP2|Vendor B|5/3/2006|Lunch|False|Checking\r\n"
    "12|5/3/2006|Lunch||12||Meals|Expense|False|False||";

}  // namespace tessarine::test
