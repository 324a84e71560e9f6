# strings: concatenation, substrings, plain search and substitution
proc build {n} {
    set s ""
    set i 0
    while {$i < $n} {
        set s "${s}item$i;"
        incr i
    }
    return $s
}

# plain search for every occurrence, each search starting one past the last hit
proc count_found {s word} {
    set c 0
    set p [string first $word $s]
    while {$p >= 0} {
        incr c
        set p [string first $word $s [expr {$p + 1}]]
    }
    return $c
}

# split at ";" with search + substring, summing the field lengths
proc field_lengths {s} {
    set total 0
    set start 0
    set p [string first ";" $s $start]
    while {$p >= 0} {
        set field [string range $s $start [expr {$p - 1}]]
        set total [expr {$total + [string length $field]}]
        set start [expr {$p + 1}]
        set p [string first ";" $s $start]
    }
    return $total
}

proc run {rounds} {
    set found 0
    set fields 0
    set replaced 0
    set length 0
    set k 0
    while {$k < $rounds} {
        set s [build 300]
        set found [expr {$found + [count_found $s "m1"]}]
        set fields [expr {$fields + [field_lengths $s]}]
        set n [regsub -all {item} $s "#" t]
        set replaced [expr {$replaced + $n}]
        set length [expr {$length + [string length $t]}]
        incr k
    }
    return [list $found $fields $replaced $length]
}

lassign [run 1000] found fields replaced length
puts "found = $found"
puts "fields = $fields"
puts "replaced = $replaced"
puts "length = $length"
