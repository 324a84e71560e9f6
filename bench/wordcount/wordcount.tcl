# wordcount: the words of a generated text counted line by line: each line
# split at spaces with a plain search (string first) and string range, a
# trailing comma or full stop cut off, the word lowered and counted in a
# dict; then the ten most frequent words, ties in byte order. The text is
# counted four times over, as four files of the same text would be.
set SYLLABLES {ka lo mi nu pe ra si to ve xa yo zu be do fi gu ha je ko li ma ne po qu re}

# 600 words of two or three syllables, all different
proc vocabulary {} {
    global SYLLABLES
    set words {}
    set i 0
    while {$i < 600} {
        set w [lindex $SYLLABLES [expr {$i % 25}]][lindex $SYLLABLES [expr {$i / 25}]]
        if {$i % 7 == 3} {
            append w [lindex $SYLLABLES [expr {($i * 3) % 25}]]
        }
        lappend words $w
        incr i
    }
    return $words
}

# n lines of 5 to 13 words from two generators (products below 2^24); a
# word's place in the vocabulary is the product of two draws divided by 600,
# so the first words are the most frequent. Lines start with a capital and
# end with a full stop; some words take a comma, some gaps are two spaces
# wide.
proc text {n} {
    set words [vocabulary]
    set lines {}
    set x 1
    set y 2
    set k 0
    while {$k < $n} {
        set x [expr {($x * 171) % 30269}]
        set count [expr {5 + $x % 9}]
        set line ""
        set i 0
        while {$i < $count} {
            set x [expr {($x * 171) % 30269}]
            set y [expr {($y * 172) % 30307}]
            set w [lindex $words [expr {($x % 600) * ($y % 600) / 600}]]
            if {$i == 0} {
                set line [string toupper [string index $w 0]][string range $w 1 end]
            } else {
                if {$x % 13 == 0} { append line " " }
                append line " " $w
            }
            if {$i == $count - 1} {
                append line "."
            } elseif {$y % 11 == 0} {
                append line ","
            }
            incr i
        }
        lappend lines $line
        incr k
    }
    return $lines
}

# returns the counts, the words in the order they first came and the number
# of words read
proc count_words {lines} {
    set counts [dict create]
    set order {}
    set total 0
    foreach line $lines {
        set length [string length $line]
        set pos 0
        while {$pos < $length} {
            set stop [string first " " $line $pos]
            if {$stop < 0} { set stop $length }
            if {$stop > $pos} {
                set w [string range $line $pos [expr {$stop - 1}]]
                set size [string length $w]
                set last [string index $w [expr {$size - 1}]]
                if {$last eq "," || $last eq "."} {
                    set w [string range $w 0 [expr {$size - 2}]]
                }
                set w [string tolower $w]
                if {[dict exists $counts $w]} {
                    dict incr counts $w
                } else {
                    dict set counts $w 1
                    lappend order $w
                }
                incr total
            }
            set pos [expr {$stop + 1}]
        }
    }
    return [list $counts $order $total]
}

# the ten most frequent words, each found by a scan of the words in the
# order they first came
proc report {counts order total n} {
    puts "lines = $n"
    puts "words in all passes = $total"
    puts "distinct = [llength $order]"
    set taken [dict create]
    set rank 1
    while {$rank <= 10} {
        set best ""
        set bestcount 0
        foreach w $order {
            set c [dict get $counts $w]
            if {![dict exists $taken $w] && ($c > $bestcount || ($c == $bestcount && [string compare $w $best] < 0))} {
                set best $w
                set bestcount $c
            }
        }
        dict set taken $best 1
        puts "$rank. $best $bestcount"
        incr rank
    }
}

proc main {n passes} {
    set lines [text $n]
    set words 0
    set p 0
    while {$p < $passes} {
        lassign [count_words $lines] counts order total
        incr words $total
        incr p
    }
    puts "passes = $passes"
    report $counts $order $words $n
}

main 50000 4
