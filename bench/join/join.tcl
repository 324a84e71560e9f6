# join: text built from many small strings in loops: lines of words, each
# joined to the one before, and documents of numbered lines, each line joined
# to the growing document (a new string from the old one and the pieces)
set WORDS {alpha bravo charlie delta echo foxtrot golf hotel
           india juliet kilo lima mike november oscar papa
           quebec romeo sierra tango uniform victor whiskey xray
           yankee zulu one two three four five six}

# count words, from the w-th of the list on in steps of 5 (wrapping round)
proc line {w count} {
    global WORDS
    set s [lindex $WORDS [expr {$w - 1}]]
    set i 1
    while {$i < $count} {
        incr w 5
        if {$w > 32} { incr w -32 }
        set s "$s [lindex $WORDS [expr {$w - 1}]]"
        incr i
    }
    return "$s."
}

# lines numbered lines, the first starting at the w-th word
proc document {lines w} {
    set doc ""
    set count 4
    set k 1
    while {$k <= $lines} {
        set doc "$doc$k: [line $w $count]\n"
        incr w 3
        if {$w > 32} { incr w -32 }
        incr count
        if {$count > 12} { set count 4 }
        incr k
    }
    return $doc
}

proc main {lines rounds} {
    set total 0
    set doc ""
    set w 1
    set k 0
    while {$k < $rounds} {
        set doc [document $lines $w]
        set total [expr {$total + [string length $doc]}]
        if {$total >= 1000000} { set total [expr {$total - 1000000}] }
        incr w
        if {$w > 32} { set w 1 }
        incr k
    }
    set n [string length $doc]
    puts "length = $n"
    puts "total = $total"
    puts "start = [string range $doc 0 39]"
    puts "end = [string range $doc [expr {$n - 41}] [expr {$n - 2}]]"
}

main 300 2000
