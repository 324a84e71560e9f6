# wordfreq: a table keyed by strings; the words come from two small
# multiplicative generators (exact in single precision: every product < 2^24)
set SYLLABLES {ka lo mi nu pe ra si to ve xa yo zu be do fi gu
               ha je ko li ma ne po qu re sa ti un vo wa ex ze}

proc run {n countsName} {
    upvar 1 $countsName counts
    global SYLLABLES
    set syl $SYLLABLES
    set distinct 0
    set x 1
    set y 2
    set i 0
    while {$i < $n} {
        set x [expr {($x * 171) % 30269}]
        set y [expr {($y * 172) % 30307}]
        set word [lindex $syl [expr {$x % 32}]][lindex $syl [expr {$y % 32}]]
        if {$y % 3 == 0} {
            append word [lindex $syl [expr {($x + $y) % 32}]]
        }
        if {[info exists counts($word)]} {
            incr counts($word)
        } else {
            set counts($word) 1
            incr distinct
        }
        incr i
    }
    return $distinct
}

proc report {countsName distinct} {
    upvar 1 $countsName counts
    global SYLLABLES
    # walk the possible words in a fixed order so that no language's hash order shows
    set found 0
    set best ""
    set bestcount 0
    set weighted 0
    foreach sa $SYLLABLES a1 {1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32} {
        foreach sb $SYLLABLES {
            set w $sa$sb
            if {[info exists counts($w)]} {
                set c $counts($w)
                incr found
                set weighted [expr {$weighted + $c * $a1}]
                if {$weighted >= 1000000} { set weighted [expr {$weighted - 1000000}] }
                if {$c > $bestcount} {
                    set bestcount $c
                    set best $w
                }
            }
        }
    }
    puts "distinct words = $distinct"
    puts "two-syllable words = $found"
    puts "most frequent = $best $bestcount"
    puts "weighted = $weighted"
}

proc main {} {
    set distinct [run 800000 counts]
    report counts $distinct
    puts "kakaka = $counts(kakaka)"
    puts "unreli = $counts(unreli)"
}

main
