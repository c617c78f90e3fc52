// Texts of the numbered console messages.
//
// Each text is a format of the formatted-output run time, kept exactly as
// the engine prints it (an apostrophe inside a literal is written twice).
// The numbers are sorted so that a text is found by binary search.

#include <algorithm>
#include <iterator>

#include "kernel/messages.h"

namespace korva::msg {
namespace {

// Holds the engine's numbered console messages as output formats and finds one by its number. The
// table pairs each number with its format, a check at compile time proves that the numbers rise
// strictly, and own_text relies on that order when it searches. Nothing here prints or fills in a
// value: that is left to whoever passes the format on with its values. The constants after
// own_text have no number and are used by name; they frame a report on a data line or make up the
// table of dimensions. All of it is constant data, so no call has to come before another.
struct Entry {
    // The key of the search, which may stand in the table only once. The numbers run in blocks
    // with gaps between and inside them, so a number is not an index into the table: message 3 is
    // the second entry and message 101 follows message 39.
    int number;
    // The whole format, with its outer parentheses, as a pointer to a string literal; nothing is
    // copied and nothing has to be freed. Field widths are part of the text and limit what can be
    // shown. By the rules of Fortran formats, a10 in message 103 prints only the first ten
    // characters of a longer file name, and i3 has room for 999 but not for 1000, which comes out
    // as asterisks.
    const char* text;
};

// Each raw string opens with R"f(( because the first parenthesis belongs to the C++ delimiter and
// the second to the format. A text must therefore never hold the closing sequence of a
// parenthesis, the letter f and a double quote. Between the literals a slash ends a line, and each
// descriptor such as i4, a10 or g14.8 takes the next value, so a change to a descriptor must go
// along with the values passed for it. Message 22 takes a node, a subsystem and a node count, in
// that order; message 403 names its subroutine twice and so takes two values.
constexpr Entry kTexts[] = {
    {1, R"f((/' **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****'))f"},
    {3, R"f((/' **** INVALID DATA LINE ****'/'     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'/'     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'/'     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )'))f"},
    {4, R"f((/' **** END OF FILE REACHED! **** '))f"},
    {5, R"f((/' **** CANNOT READ THE FIRST LINE ( TITLE ) ! **** '))f"},
    {6, R"f((/' **** YOU HAVE MORE THAN ',i3,' SUBSYSTEMS ! **** '))f"},
    {7, R"f((/' **** YOU HAVE OVER ',i4,' NODES IN SUBSYSTEM ',i3,'! ****'))f"},
    {8, R"f((/' **** THE INITIAL NODE VOLTS IN SUBSYSTEM ',i4,' ARE NOT ENTERED AS REAL NUMBERS! ****'/'      ( OR HAVE THEY BEEN FORGOTTEN? )'))f"},
    {9, R"f((/' **** YOU HAVE OVER ',i4,' +VE BRANCHES IN SUBSYSTEM ',i3,'! ****'))f"},
    {10, R"f((/' **** YOU HAVE MORE THAN ONE PARALLEL BRANCH BETWEEN POSITIVE NODES! ****'))f"},
    {11, R"f((/' **** YOU HAVE RLC PARAMETERS IN SERIES BETWEEN +VE NODES:( ****'))f"},
    {12, R"f((/' **** ALL R, L AND C VALUES ARE 0.0 FOR THIS BRANCH! ****'))f"},
    {13, R"f((/' **** YOU HAVE OVER ',i4,' -VE BRANCHES IN SUBSYSTEM ',i3,'! ****'))f"},
    {14, R"f((/' **** YOU HAVE RLC PARAMETERS IN SERIES IN A THEV. SOURCE BRANCH! ****'))f"},
    {15, R"f((/' **** YOU HAVE OVER ',i4,' THEV. SOURCES IN SUBSYSTEM ',i3,'! ****'))f"},
    {16, R"f((/' **** YOU HAVE ENTERED INVALID SCREEN PLOT LIMITS! ****'))f"},
    {17, R"f((/' **** THE RESISTANCE IN A THEVININ SOURCE IS NOT ENTERED AS A REAL NUMBER! ****'/' ( NOTE: THEV. SOURCE DATA SHOULD BE IN FORM:   IFR  R  L  C  ES  CS !'))f"},
    {18, R"f((/' **** AN IMPROPER PRINT STEP HAS BEEN ENTERED! ****'/'      ( PRINT MUST BE > DELT )'/'      ( DID YOU REMEMBER TO ENTER A TITLE? )'))f"},
    {19, R"f((/' **** AN IMPROPER FINISH TIME HAS BEEN ENTERED! ****'/'      ( FINTIM MUST BE > DELT )'))f"},
    {20, R"f((/' **** PROBLEM WRITING TO OUTPUT FILE : ',a15,' ! ****'))f"},
    {21, R"f((/' **** AN IMPROPER TIME STEP HAS BEEN ENTERED! ****'/'      ( DELT MUST BE > 0.0 )'))f"},
    {22, R"f((/' **** YOU HAVE REFERENCED NODE ',i4,' ON THIS DATA CARD.  ****'/'      THE FIRST CARD FOR SUBSYSTEM ',i3,' SAYS YOU HAVE ONLY ',i4,' NODES!'))f"},
    {23, R"f((/' **** YOU HAVE MORE THAN ONE PARALLEL THEVININ SOURCE AT THE SAME NODE! ****'))f"},
    {24, R"f((/' **** INVALID DATA LINE ****'/'      CHECK MUTUAL DATA IN SS ',i4,' .'/'     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'/'     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'/'     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )'))f"},
    {25, R"f((/' **** YOU HAVE OVER ',i4,' PHASES IN A TRANSFORMER IN SUBSYSTEM ',i3,'! ****'))f"},
    {26, R"f((/' **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM ',i3,'! ****'))f"},
    {27, R"f((/' **** YOU HAVE OVER ',i4,' SETS OF MUTUALLY COUPLED BRANCHES! ****'))f"},
    {28, R"f((/' **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM # ',i3,'! ****'))f"},
    {29, R"f((/' **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM # ',i3,'! ****'))f"},
    {30, R"f((/' **** YOU HAVE OVER ',i4,' DISTRIBUTED TRANSMISSION LINES:( ****'))f"},
    {31, R"f((/' **** THERE ARE MORE THAN ',i4,' PHASES ON LINE # ',i4,'! ****'))f"},
    {32, R"f((/' **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE # ',i4,'! ****'))f"},
    {33, R"f((/' **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE # ',i4,'! ****'))f"},
    {34, R"f((/' **** THE FREQUENCY POINTS FOR LINE ',i3,' ARE NOT CORRECT! ****'/'Check the Line/Cable Constants Sub-Page for the Line'/'Model Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!'/'Ensure Fhigh is > Flow!'))f"},
    {36, R"f((/' **** ',i5,' TIME STEPS ARE REQUIRED FOR LINE ',i3,'! ****'/'       ONLY ',i4,' HAVE BEEN DIMENSIONED!'))f"},
    {37, R"f((/' **** INVALID DATA LINE ****'/'      CHECK DISTRIBUTED TRANSMISSION LINE DATA. '/'     ( DID YOU REMEMBER THE TERMINATING ''/'' AT THE END OF ALL DATA LINES? )'/'     ( DID YOU PLACE A ''C'' OR ''c'' AT THE BEGINNING OF COMMENT CARDS? )'/'     ( DID YOU PLACE AN ''O'' WHERE A ''0'' SHOULD HAVE BEEN? )'))f"},
    {38, R"f((/' **** YOU HAVE REFERENCED NODE ',i4,' IN YOUR TRANSMISSION LINE DATA! ****'/'      THE FIRST CARD FOR SUBSYSTEM ',i3,' SAYS YOU HAVE ONLY ',i4,' NODES!'))f"},
    {39, R"f((/' **** INVALID NODE NUMBERS FOR LINE # ',i4,'! ****'))f"},
    {101, R"f((/' **** NON-VALID RESPONSE ****'))f"},
    {102, R"f((/' **** PLEASE TRY AGAIN ****'))f"},
    {103, R"f((/' **** INPUT FILE ',a10,' DOES NOT EXIST! ****'/))f"},
    {104, R"f((/' **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS (',i4,')! ****'/'      ONLY THE MAXIMUM WILL BE PROVIDED!'/' **** PLEASE ENSURE THAT NO PGB NUMBER GREATER THAN ',i4,' IS REFERENCED! ****'))f"},
    {105, R"f((/' **** THE LAST LINE IN THE DATA FILE SHOULD BE VARS! ****'/'      THEY HAVE BEEN ASSUMED TO BE 0.0!'))f"},
    {106, R"f((/' **** PROBLEM WITH SNAP-SHOT FILE ',a10,' ! ****'/'      ( DOES THIS FILE EXIST? )'/'      PLEASE RE-ENTER SNAP FILE NAME:'))f"},
    {107, R"f((/' **** INCOMPATIBLE SNAP-SHOT FILE ',a10,' ! ****'/'      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KORVA!'/'      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION'))f"},
    {108, R"f((/' **** THIS IS YOUR LAST CHANCE! ****'/))f"},
    {109, R"f((/' **** CHECK TRAVEL TIME DATA ON LINE ',i3,' MODE ',i3,'! ****'/'      THE TRAVEL TIME IS LESS THAN ONE TIME STEP FOR THIS MODE!'/'      IT HAS BEEN CHANGED TO ONE TIME STEP!'))f"},
    {201, R"f((/' **** ',i4,' MULTIPLE RUNS ARE COMPLETED ****'/' **** NOW TO GENERATE OUTPUT FOR THE OPTIMUM RUN ****'/))f"},
    {202, R"f((/' **** MULTIPLE RUN # ',i4,' STARTING ****'/))f"},
    {203, R"f((/'Number of Matrix Switchings in SS# ',i3,' is: ',i8))f"},
    {204, R"f((/' **** RUN # ',i4,' COMPLETED OUT OF ',i4,' TOTAL ****'/))f"},
    {205, R"f(('      VAR(',i4,') IS = ',g14.8))f"},
    {206, R"f(('      PGB(',i4,') WAS = ',g14.8,' FOR THIS RUN '))f"},
    {207, R"f(('      THE ',a,'IMUM PGB # SO FAR = ',g14.8,'.'/'      THIS WAS GENERATED DURING RUN # ',i4//))f"},
    {214, R"f((/' **** SNAPSHOT WRITTEN TO FILE: ',a32/))f"},
    {215, R"f((a))f"},
    {216, R"f((/' ****  TIME IS PLOTTED IN MICROSECONDS ****'/))f"},
    {217, R"f((11x,a53))f"},
    {218, R"f((f11.6,a53))f"},
    {219, R"f((' => This run is ',i3,'% complete.'))f"},
    {220, R"f((/10x,g10.3,39x,g10.3))f"},
    {221, R"f((/' **** WARNING!  --- ',i7,' OUTPUT POINTS WILL BE GENERATED! ****'/'                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !'))f"},
    {222, R"f((/' **** PROBLEM IN READING OFFENDING DATA LINE FROM INPUT FILE! ****'/))f"},
    {223, R"f((' **** MATRIX TRIANGULARIZED ',i5,'TH TIME IN SUBSYSTEM: ',i4,' ( AT NODE ',i4,' ! ) ****'))f"},
    {224, R"f(('Voltage chatter in ss# ',i3,' node# ',i5))f"},
    {225, R"f((' **** CHATTER DETECTED IN CURRENT FROM NODE ',i4,' TO GROUND IN SS ',i3,' ! ****'))f"},
    {226, R"f((' **** CHATTER DETECTED IN CURRENT FROM NODE ',i4,' TO NODE ',i4,' IN SS ',i3,' ! ****'))f"},
    {227, R"f(('Current chatter in ss#',i3,' br# ',i5))f"},
    {228, R"f((/' **** WARNING!  --- ',i7,' OUTPUT POINTS WILL BE GENERATED DURING THE LAST MULTIPLE RUN! ****'/'                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !'))f"},
    {229, R"f((/' **** WARNING!  --- ',i7,' SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST MULTIPLE RUN! ****'/'                MORE THAN 10 IS CONSIDERED EXCESSIVE !'))f"},
    {230, R"f((/' **** WARNING!  --- ',i7,' SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****'/'                MORE THAN 10 IS CONSIDERED EXCESSIVE !'))f"},
    {231, R"f((/' KORVA Version',f4.1))f"},
    {232, R"f((/' KORVA AC & DC Simulation run on ',i2.2,'-',i2.2,'-',i4))f"},
    {233, R"f((' The Current Time is  ',i2.2,':',i2.2,':',i2.2//))f"},
    {234, R"f((/'         Input file: ',a20))f"},
    {235, R"f((/'           Snapshot: ',a20))f"},
    {236, R"f(('        Output file: ',a20))f"},
    {237, R"f(('Multiple run output: ',a20))f"},
    {238, R"f((/'         Start Date: ',i2.2,'-',i2.2,'-',i4))f"},
    {239, R"f(('         Start Time: ',i2.2,':',i2.2,':',i2.2))f"},
    {240, R"f(('          Stop Time: ',i2.2,':',i2.2,':',i2.2))f"},
    {241, R"f(('     Total CPU Time: ',i2.2,':',i2.2,':',i2.2//))f"},
    {242, R"f((/' **** SIN WAVE SIGNAL OF FREQ = ',g11.4,' & AMPLITUDE ',g11.4,' ****'))f"},
    {243, R"f((/' **** SQUARE WAVE SIGNAL OF FREQ = ',g11.4,' & AMPLITUDE ',g11.4,' ****'))f"},
    {244, R"f((/' ****',i3,' HARMONIC FUNCTION GENERATOR BASED ON F =',g11.4,' ****'))f"},
    {245, R"f((' AND STARTING AT F =',g11.4,' HERTZ.'))f"},
    {246, R"f((' **** EACH HARMONIC HAS AN AMPLITUDE OF ',g11.4))f"},
    {247, R"f((' ',i2,' PERIODS OF ',g11.4,'SECS START AT TIME =',g11.4))f"},
    {248, R"f((' **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****'/'      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE'))f"},
    {249, R"f((/' **** WARNING ****'/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',i3,' CONNECTED TO BUSSES: ',3(1x,i3)))f"},
    {251, R"f((' PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35'))f"},
    {252, R"f((' PARAMETER XMD EXCEEDS RANGE 0.50<XMD<2.0'))f"},
    {253, R"f((' PARAMETER XKF EXCEEDS RANGE 0.0<XKF<2.0'))f"},
    {254, R"f((' PARAMETER XF EXCEEDS RANGE 0.02<XF<0.4'))f"},
    {255, R"f((' PARAMETER XMQ EXCEEDS RANGE 0.1<XMQ<1.5'))f"},
    {256, R"f((' PARAMETER XKQ EXCEEDS RANGE 0.04<XKQ<0.5'))f"},
    {257, R"f((' PARAMETER RA EXCEEDS RANGE 0.0<RA<0.1'))f"},
    {258, R"f((' PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1'))f"},
    {259, R"f((' PARAMETER RKD EXCEEDS RANGE 0.001<RKD<0.1'))f"},
    {260, R"f((' PARAMETER RKQ EXCEEDS RANGE 0.001<RKQ<0.1'))f"},
    {261, R"f((' DAMPING SHOULD BE IN THE RANGE 0.0<D<0.05'/' IT HAS BEEN DIVIDED BY W0 '))f"},
    {262, R"f((' CONSPD ARGUMENT VALUE SHOULD BE ENTERED IN RAD/SEC'))f"},
    {263, R"f((' FWAV22 MEASURING ',f6.2,'KV BUS DETECTS',f5.3,' PU UNBALANCE'))f"},
    {264, R"f((' ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )'))f"},
    {265, R"f((/' ***WARNING*** SUBROUTINE SVG168 REQUIRES THAT SIZE=1.0'/' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'/'   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/))f"},
    {266, R"f((/' ***WARNING*** SUBROUTINE SVG81  REQUIRES THAT SIZE=1.0'/' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'/'   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/))f"},
    {267, R"f((/' *** CHECK DIODE2 BETWEEN NODES ',i3,' & ',i3,' IN SUBSYSTEM ',i3/' MAY BE NUMERICALLY UNSTABLE SINCE IDK = 1'))f"},
    {268, R"f((' **** SAFETY TURN OFF IN THYR25 BETWEEN NODES ',i3,' AND ',i3,' IN SS ',i3,' !'))f"},
    {269, R"f((/' ***WARNING*** SUBROUTINE TSC123 REQUIRES THAT SIZE=1.0'/' IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.'/'   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.'/))f"},
    {270, R"f((//' **** SCREEN PRINT PLOTTING, MATRIX TRIANGULARIZATION,'/' AND CHATTER DETECTION MESSAGES HAVE BEEN DISABLED! ****'/))f"},
    {271, R"f((//' ****  WARNING!  ****'/' ****  THIS RUN DOES NOT GENERATE ANY OUTPUT!  ****'/))f"},
    {272, R"f((' ****** TRANSITION TO CONSTANT VOLTAGE IN SARC20! *****'/'    VIGN = ',f12.6,'   VP IS ',f12.6))f"},
    {273, R"f((' ****** TRANSITION TO SLOPED REGION IN SARC20! *****'/'    VIGN = ',f12.6,'   VP IS ',f12.6))f"},
    {274, R"f((' *** ARC RE-ESTABLISHED AT ',f12.6,' KV. (SARC20) *** '))f"},
    {275, R"f((' *** VIGN = ',f12.6,', VP = ',f12.6/))f"},
    {276, R"f((' ****** WARNING! TOO MANY POLE/ZEROES FOR THE'/'FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!'/'ONLY ',i3,' POINTS WILL BE USED!'))f"},
    {301, R"f((/' IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? '/' ENTER 0 FOR DATA,  1 FOR SNAPSHOT:'))f"},
    {302, R"f((/' IS A SNAPSHOT REQUIRED? '/,' ENTER 0 FOR NO SNAPSHOT,'/,'       1 FOR A SINGLE SNAP,'/,'      -1 FOR INCREMENTAL SNAPS TO SAME FILE,'/,'      -2 FOR INCREMENTAL SNAPS TO NEW FILES:'))f"},
    {303, R"f((/' ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:'))f"},
    {304, R"f((/' ENTER FILENAME FOR END OF RUN SNAPSHOT:'))f"},
    {305, R"f((/' ENTER MAP FILE NAME:'))f"},
    {306, R"f((/' DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,'/' OR DO YOU WANT TIME TO START AT THE SNAPSHOT TIME?'/' ( THE VARIABLE ''TIME'' IS NOT RE-LABELLED, ONLY THE OUTPUT OF TIME )'/' ENTER 0 TO NOT RE-LABEL TIME,'/' ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: '))f"},
    {307, R"f((/' IS OUTPUT FILE REQUIRED?'/,' ENTER 0 FOR NO OUTPUT FILE,'/'       1 TO WRITE AN OUTPUT FILE:'))f"},
    {308, R"f((/' ENTER OUTPUT FILE NAME:'))f"},
    {309, R"f((/' TO WRITE A SCREEN PLOT, ENTER 1,'/' ENTER 0 TO PREVENT A SCREEN PLOT: '))f"},
    {310, R"f((/' ENTER NUMBER OF RUNS REQUIRED:'))f"},
    {311, R"f((/' ENTER NUMBER OF FIRST VAR TO BE VARIED, AND IT''S MIN AND MAX VALUES: '))f"},
    {312, R"f((/' ENTER NUMBER OF SECOND VAR TO BE VARIED, AND IT''S MIN AND MAX VALUES: '))f"},
    {313, R"f((/' ENTER: 0 FOR RANDOM, 1 FOR SEQUENTIAL VARIATION OF VAR NUMBERS: '))f"},
    {314, R"f((/' ENTER OUTPUT PGB COLUMN NUMBER ( 1 - ',i4,' ) TO BE MAXIMIZED OR MINIMIZED:'))f"},
    {315, R"f((/' ENTER: 0 TO MINIMIZE, 1 TO MAXIMIZE +VE OUTPUT:'))f"},
    {316, R"f((/' ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT.'))f"},
    {317, R"f((/' ENTER FILENAME TO PICK UP SNAPSHOT:'))f"},
    {318, R"f((/' THIS CASE WILL START AT T = ',g13.6,' SECONDS'/' ENTER NEW FINISH TIME:'))f"},
    {319, R"f((/' ',i4,' OUTPUT CHANNELS WILL BE PRINTED, ENTER NEW NUMBER OF CHANNELS:'))f"},
    {320, R"f((/' YOU ARE LIMITED TO ',i4,' OUTPUT CHANNELS, TRY AGAIN'))f"},
    {321, R"f((/' ENTER NUMBER OF VARIABLES TO VARY DURING MULTIPLE RUNS ( 1 OR 2 ):'))f"},
    {402, R"f((/' **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****'/))f"},
    {403, R"f((//' *************************************************'/' ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING'/' PARAMETERS IN KORVA MAINLINE AND SUBROUTINE ',a6,'!'//' PROBABLE CAUSE : MAINLINE AND ',a6,' WERE COMPILED'/' WITH DIFFERENT VERSIONS OF KRV.E!'/' *************************************************'))f"},
    {404, R"f((/' **** YOU HAVE USED ',i5,' LOCATIONS IN YOUR STOR ARRAY, BUT ONLY ',i5,' ARE DIMENSIONED! ****'))f"},
    {405, R"f((/' **** INTERFACE BRANCH FOR B6P110 VALVE GROUP # ',i3,'IN SUBSYSTEM ',i3,' IS NOT'/'      SPECIFIED IN THE DATA FILE! ****'))f"},
    {406, R"f((/' ****',i3,'BY',i3,'MATRIX GREATER THAN ',i3,' BY ',i3/'      CHECK DISTRIBUTED LINE INPUT DATA'))f"},
    {407, R"f((' DIAGONAL ELEMENT',i3,'IN',i3,'BY',i3,'MATRIX IS 0'/'      CHECK DISTRIBUTED LINE INPUT DATA'))f"},
    {408, R"f((/' **** CHECK INPUT DATA FOR ESYS65 ! ***'/' IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !'/' * ERROR IN ESYS65 CONNECTED TO NODES ',i3,' ,',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' *'/))f"},
    {409, R"f((/' **** CHECK INPUT DATA FOR ESYS65 ! ***'/' IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !'/' * ERROR IN ESYS65 CONNECTED TO NODES ',i3,' ,',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' *'/))f"},
    {410, R"f((/' **** CHECK INPUT DATA FOR ESYS65 ! ***'/' THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! '/' * ERROR IN ESYS65 CONNECTED TO NODES ',i3,' ,',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' *'/))f"},
    {411, R"f((/' **** G6P110 VALVE BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3/' IS NOT CORRECTLY ENTERED. CHECK DATA FILE & G6P110 ARGUMENT LIST'))f"},
    {412, R"f((/' **** WARNING ****'/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',i3,' CONNECTED TO BUSSES: ',3(i3,1x),/' PARAMETER X1 MUST BE LESS THEN XD,XD1, AND XD11 !'))f"},
    {413, R"f((/' **** WARNING ****'/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',i3,' CONNECTED TO BUSSES: ',3(i3,1x),/' PARAMETERS XD,XD1,AND XD11 MUST OBEY: XD>XD1>XD11 !'))f"},
    {414, R"f((/' **** WARNING ****'/' CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM ',i3,' CONNECTED TO BUSSES: ',3(i3,1x),/' PARAMETERS XQ,AND XQ11 MUST OBEY: XQ>XQ11 !'))f"},
    {415, R"f((' PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1'))f"},
    {416, R"f((' VOLT BASE TOO LOW AT ',g13.8,' KV'))f"},
    {417, R"f((' CURRENT BASE TOO LOW AT ',g13.8,' KA'))f"},
    {418, R"f((' INERTIA MUST BE GREATER THAN 0.0'))f"},
    {419, R"f((' ROTOR SPEED BASE CANNOT BE ZERO'))f"},
    {420, R"f((/' *************************************************'/' ************ ERROR IN FUNCTION Q3PH2! ***********'/'   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND'/' BECAUSE THE VOLTAGE IS 0.0!'/' PLEASE CORRECT DATA AND DSDYN FILES.'/' *************************************************'))f"},
    {421, R"f((/' *************************************************'/' ************ ERROR IN FUNCTION P3PH2! ***********'/'   YOU CANNOT MONITOR THE REAL POWER AT GROUND'/' BECAUSE THE VOLTAGE IS 0.0!'/' PLEASE CORRECT DATA AND DSDYN FILES.'/' *************************************************'))f"},
    {422, R"f((/' **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****'/'      IN ARGUMENT OF FWAV22 SUBROUTINE'))f"},
    {423, R"f((/' **** ERROR IN SVG168 ****  -   CHECK FREQ VALUE.'))f"},
    {424, R"f((/' **** ERROR IN SVG168 ****  -   CHECK  VP  VALUE.'))f"},
    {425, R"f((/' **** ERROR IN SVG81  ****  -   CHECK FREQ VALUE.'))f"},
    {426, R"f((/' **** ERROR IN SVG81  ****  -   CHECK  VP  VALUE.'))f"},
    {427, R"f((/' **** SWINT5 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!'/' CHECK SWINT5 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {428, R"f((/' **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !'/' CHECK SWINT5 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {429, R"f((/' **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !'/' CHECK SWINT5 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {430, R"f((/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'/' CHECK SWINT5 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {431, R"f((/' *** CHECK DIODE2 BETWEEN NODES ',i3,' & ',i3,' IN SUBSYSTEM ',i3/' BRANCH INCORRECTLY SPECIFIED!'))f"},
    {432, R"f((/' **** THYR25 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!'/' CHECK THYR25 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {433, R"f((/' **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !'/' CHECK THYR25 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {434, R"f((/' **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !'/' CHECK THYR25 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {435, R"f((/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'/' CHECK THYR25 DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {436, R"f((/' **** IF YOU HAVE TRANSFORMER WINDINGS AT NODE:',i3/' IN SUBSYSTEM ',i3,' THEY SEEM ISOLATED FROM GROUND'/' SO TRY ADDING NODE TO GROUND BRANCHES'))f"},
    {437, R"f((/' SUBSYSTEM ',i3,' NEEDS TO BE GROUNDED!'/' SO TRY ADDING NODE TO GROUND BRANCHES'))f"},
    {438, R"f((/' **** SUBSYSTEM ',i3,' IS ILL - CONDITIONED!'/' THIS MEANS YOU HAVE EXTREMELY SMALL IMPEDANCES WHICH DOMINATE THE CONDUCTANCE MATRIX!'/' THE RESULT IS A ZERO DIAGONAL DURING THE GAUSSIAN ELIMINATION!'))f"},
    {439, R"f((/' *** ERROR IN TSAT21 IN SUBSYSTEM ',i4,' ! ***'/' PLEASE CHECK NODE NUMBERS .'/))f"},
    {440, R"f((/' **** ERROR IN TSC123 ****  -   CHECK FREQ VALUE.'))f"},
    {441, R"f((/' **** ERROR IN TSC123 ****  -   CHECK  VP  VALUE.'))f"},
    {442, R"f((/' **** ERROR IN TSC123 ****  -   NTSC MUST BE > 0!'))f"},
    {443, R"f((/' **** SUBROUTINE TURB95 CAN HANDLE FROM 2 TO',i5,' MASSES'/'      YOU ASKED FOR',i5,' MASSES ! '))f"},
    {444, R"f((/' **** SUBROUTINE TURB95 NEEDS AT LEAST ONE TURBINE ! ****'))f"},
    {445, R"f((/' **** SUBROUTINE TURB95 CANNOT READ YOUR DATA ! ****'))f"},
    {446, R"f((' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3))f"},
    {447, R"f((' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3/' SERIES COMPENSATING RESITOR TOO LARGE!'))f"},
    {448, R"f((' CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3/' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !'))f"},
    {449, R"f((/' **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!'/' CHECK VZNINT DATA BETWEEN NODES ',i3,' AND ',i3,' IN SUBSYSTEM ',i3,' !'))f"},
    {451, R"f((' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3))f"},
    {452, R"f((' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3/' SERIES COMPENSATING RESITOR TOO LARGE!'))f"},
    {453, R"f((' CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3/' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !'))f"},
    {454, R"f((' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3))f"},
    {455, R"f((' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3/' SERIES COMPENSATING RESITOR TOO LARGE!'))f"},
    {456, R"f((' CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM ',i3/' POSITIONED BETWEEN NODES :',i3,' AND ',i3/' REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !'))f"},
    {457, R"f((/' **** PROBLEM WITH SNAP-SHOT FILE ',a10,' ! ****'/'      ( HAS THIS FILE BEEN DELETED OR IS IT BEING USED? )'))f"},
    {458, R"f((/' **** PROBLEM WITH SNAP-SHOT FILE ',a10,' ! ****'/'      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KORVA!'))f"},
    {459, R"f((//' *************************************************'/' ************ ERROR IN FUNCTION Q3PH2! ***********'/'   YOU CANNOT MONITOR THE REAL POWER THROUGH '/' BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.'/' PLEASE CORRECT DATA AND DSDYN FILES.'/' *************************************************'))f"},
    {460, R"f((//' *************************************************'/' ************ ERROR IN FUNCTION P3PH2! ***********'/'   YOU CANNOT MONITOR THE REAL POWER THROUGH '/' BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.'/' PLEASE CORRECT DATA AND DSDYN FILES.'/' *************************************************'))f"},
    {461, R"f((//' *************************************************'/' *********** ERROR IN FUNCTION CRMS10! ***********'/'   YOU CANNOT MONITOR THE CURRENT THROUGH BRANCHES'/' IDENTIFIED WITH NEGATIVE NODE NUMBERS.'/' PLEASE CORRECT DATA AND DSDYN FILES+.'/' *************************************************'))f"},
    {462, R"f((/' *** SARC20 REQUIRES A RESISTANCE BETWEEN POSITIVE NODES IN BRANCH DATA!'/' *** CHECK FOR AN ERROR IN SARC20 IN SUBSYSTEM ',i3,', BETWEEN NODES :',i3,' AND ',i3,' !'/))f"},
    {463, R"f((/' **** YOU HAVE EXCEEDED THE MAXIMUM NUMBER OF SWITCH BRANCHES IN SUBSYSTEM ',i3,'!'/' REDIMENSION ND17 ( IT IS CURRENTLY ',i3,' ) IN KRV.D'))f"},
};

// Walks the table once and compares each entry with the one before it. It is constexpr, as the
// table is, so that the static_assert below can run it in the compiler and a running program
// spends no time on it. Comparing neighbours is enough: if each number is greater than the one
// before it, the whole table is in order.
constexpr bool sorted_by_number() {
    // Starts at 1 because each step looks back at entry k - 1; starting at 0 would wrap the
    // unsigned index and read outside the table. A table of one entry skips the loop and counts as
    // sorted.
    for (std::size_t k = 1; k < std::size(kTexts); ++k) {
        // The test is >= and not >, so a number used twice is refused as well as one out of place.
        // 39 followed by 101 passes, 101 followed by 101 does not. With a duplicate let through,
        // own_text would find the first of the two and the second text could never be reached.
        if (kTexts[k - 1].number >= kTexts[k].number) return false;
    }
    // Reached only when no pair failed, so true stands for strictly rising numbers without
    // duplicates.
    return true;
}
// An entry put in the wrong place stops the build here. Without this check the table would still
// compile, and the binary search could miss a message that is present and report it as having no
// text. A new message therefore goes in at its place by number, not at the end of the block it
// resembles.
static_assert(sorted_by_number(), "message texts must be sorted by number");

}  // namespace

// Gives the format of message `number`, or nullptr when the table has none. A caller has to test
// the result, since the numbers have gaps: 2, 35, 208 to 213, 250 and 450 are among those without
// an entry, and so is everything below 1 or above 463. The text returned is a string literal that
// lasts as long as the program, so the pointer may be kept and must not be freed. It is the bare
// format, with its descriptors still to be filled.
const char* own_text(int number) {
    // lower_bound gives the first entry whose number is not less than the one asked for, which
    // need not be an equal one. Asked for 36 it stops at 36, asked for 35 it also stops at 36, and
    // asked for 500 it runs to the end. The comparison takes an Entry on the left and a plain int
    // on the right, the order in which lower_bound passes element and key, so no Entry has to be
    // made up for the search.
    const auto* it = std::lower_bound(std::begin(kTexts), std::end(kTexts), number,
                                      [](const Entry& e, int n) { return e.number < n; });
    // The test against the end must come first: for a number above 463 `it` points past the last
    // entry, and && then keeps it from being read. The second test turns a near hit into a miss.
    // For 35 the search stopped at 36, the numbers differ and the result is nullptr; for 36 they
    // agree and its text is returned.
    return it != std::end(kTexts) && it->number == number ? it->text : nullptr;
}

// Lines that frame the numbered texts.
const char kDataFileHeader[] = R"f((/' **** ERROR IN READING OF DATA FILE!  ****'))f";
// Takes one value, the data line itself. The descriptor is a bare `a` without a width, so the line
// is shown at its full length, where a fixed width such as a53 would cut a longer one. The leading
// slash gives a blank line before the heading, the single slash puts the data line below it, and
// the two slashes at the end leave blank lines after it to set it off from what follows.
const char kOffendingLine[] = R"f((/' **** THE OFFENDING LINE IN THE DATA FILE IS: ****'/a//))f";
// Takes no value. The slash at each end sets the line off with a blank line before and after. This
// text and kContinuing have the same frame and tell opposite outcomes, so the choice between them
// has to agree with what the engine then does.
const char kTerminating[] = R"f((/' **** EXECUTION TERMINATING  ****'/))f";
// The counterpart of kTerminating, also without a value. Like the other constants here it lies
// outside the unnamed namespace, but a const array at namespace scope is still local to its file
// unless an extern declaration of it comes first. The declaration has to be seen before this
// definition if other files are to use the name.
const char kContinuing[] = R"f((/' **** EXECUTION CONTINUING ****'/))f";

// The table of the engine's built-in dimensions.
const char kDimensionsHeader[] = R"f((/' **** DIMENSIONING EXCEEDED! ****'//))f";
// Opens the table with its heading and column titles and goes on to the first two rows, so it
// takes two values: ND1, then ND2. The value column ends at character 16 in every row of the
// table; here 12 characters of name and blanks are followed by i4. That field has room for 9999,
// and by the rules of Fortran formats a larger value prints as asterisks, so a dimension that
// grows to five digits needs i6 and two blanks fewer before it.
const char kDimensionsNetwork[] =
    R"f((/' **** KORVA IS CURRENTLY DIMENSIONED AS FOLLOWS: ****'//' VARIABLE   CURRENT         DIMENSIONED                     '/'   NAME      VALUE           QUANTITY                       '/'                                                              '/'    ND1     ',i4,'    # of Nodes Per Subsystem                '/'    ND2     ',i4,'    # of Subsystems                         '))f";
// Takes ND3 and ND4. There is no slash at the start, so when it is printed right after
// kDimensionsNetwork its rows join on without a blank line: each output statement begins a new
// line by itself. A slash added here would split the table.
const char kDimensionsTransformers[] =
    R"f(('    ND3     ',i4,'    # of Windings Per Transformer           '/'    ND4     ',i4,'    # of Transformers                       '))f";
// Takes three values, ND5, ND6 and ND8. There is no row for ND7, so the values cannot be taken
// simply by counting up: ND7 passed as the third would be printed under the name of ND8. The rows
// continue the block above, again without a leading slash.
const char kDimensionsLines[] =
    R"f(('    ND5     ',i4,'    # of Phases or Modes Per T-line         '/'    ND6     ',i4,'    # of T-lines and Cables                 '/'    ND8     ',i4,'    # of Pole/Zeroes for tline Curve Fit    '))f";
// Takes ND10 and ND13, with a leading slash that leaves a blank line between the network
// dimensions and the storage ones. The two rows have different widths: ND10 has 10 characters
// before an i6, ND13 has 12 before an i4, and both values end at character 16. A change of one
// width without the matching change in blanks would push that row out of line.
const char kDimensionsStorage[] =
    R"f((/'    ND10  ',i6,'    # of Stor Locations (STOR)              '/'    ND13    ',i4,'    # of PGB Output Channels                '))f";
// Takes four values in the order ND27, ND28, ND29, ND30, for the logical, integer, real and
// complex stores. All four are integers of the same width, so two values passed in the wrong order
// would print without a complaint, only under each other's names. The i6 fields have room for
// 999999. Without a leading slash the rows follow straight on from those of kDimensionsStorage.
const char kDimensionsModelStorage[] =
    R"f(('    ND27  ',i6,'    # of Logical Stor Locations (STORL)     '/'    ND28  ',i6,'    # of Integer Stor Locations (STORI)     '/'    ND29  ',i6,'    # of Real Stor Locations (STORF)        '/'    ND30  ',i6,'    # of Complex Stor Locations (STORC)     '))f";
// Closes the table and takes no value. The commas at the ends of the steps stand inside the
// apostrophes and are printed; only the slashes between the literals part the lines. The leading
// slash leaves a blank line after the last row of the table. Each step is a literal of its own, so
// a step can be added as one more slash and literal, with its number written by hand.
const char kDimensionsAdvice[] =
    R"f((/' IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN:'/'   1) NOTE WHICH DIMENSION IS TOO SMALL FOR THIS CASE,'/'   2) RAISE THAT DIMENSION IN THE ENGINE SOURCES,'/'   3) REBUILD THE ENGINE LIBRARY AND RELINK THE CASE PROGRAM,'/'   4) RUN THE CASE AGAIN WITH THE REBUILT PROGRAM.'))f";

}  // namespace korva::msg
